#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace velmora::test
{
    /** An empty HOME of its own for one test, so the plug-in it loads sees a preset folder
        nobody else writes to; the previous HOME comes back when the test leaves. On Windows
        the preset folder comes from the shell, not from HOME, so there it is only a folder. */
    class TemporaryHome
    {
    public:
        bool enter (const char* prefix)
        {
            folder = juce::File::createTempFile (prefix);
            if (! folder.createDirectory())
                return false;
#if ! JUCE_WINDOWS
            previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
#endif
            return true;
        }

        void leave()
        {
#if ! JUCE_WINDOWS
            if (previous.isNotEmpty())
                ::setenv ("HOME", previous.toRawUTF8(), 1);
#endif
            folder.deleteRecursively();
        }

        juce::File folder;

    private:
        juce::String previous;
    };
} // namespace velmora::test
