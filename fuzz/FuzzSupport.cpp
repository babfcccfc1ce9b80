/*
 * Gives the fuzz targets their common ground: a temporary HOME, one long-lived processor, and
 * checks that abort the run when they fail. setUp() comes first, since the processor and the
 * preset folder are meant to see the temporary HOME.
 */
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora::fuzz
{
    namespace
    {
        juce::File temporaryHome;
        juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;

        void removeTemporaryHome()
        {
            temporaryHome.deleteRecursively();
        }
    } // namespace

    void setUp()
    {
        // Left alive to the end of the process: libFuzzer exits from inside a run.
        juceInitialiser = new juce::ScopedJuceInitialiser_GUI();

        // mkdtemp, since the workers of a parallel run start at the same moment.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("velmora-fuzz-home-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // mkdtemp writes the final name over the X's in place, so pattern holds the real path
        // afterwards.
        if (::mkdtemp (pattern.data()) == nullptr)
            fail ("cannot create a temporary HOME");

        temporaryHome = juce::File (pattern);
        // Runs on a normal exit only; std::abort, and so fail(), skips it and leaves the folder
        // behind.
        std::atexit (removeTemporaryHome);
        ::setenv ("HOME", temporaryHome.getFullPathName().toRawUTF8(), 1);
    }

    juce::File presetFolder()
    {
        return velmora::PresetManager::presetFolderFor ("Velmora");
    }

    VelmoraAudioProcessor& processor()
    {
        // Never deleted, so parameter values carry over from one input to the next unless a target
        // resets them.
        static auto* instance = new VelmoraAudioProcessor();
        return *instance;
    }

    void fail (const char* what)
    {
        std::fprintf (stderr, "velmora fuzz check failed: %s\n", what);
        std::abort();
    }

    void requireSaneParameters (VelmoraAudioProcessor& p)
    {
        for (auto* parameter : p.getParameters())
        {
            const auto value = parameter->getValue();
            // NaN compares false with both bounds, so it needs the separate test.
            if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
                fail ("a parameter holds a value outside 0-1");
        }
    }

    NonFiniteWatch::NonFiniteWatch (VelmoraAudioProcessor& p)
        : watched (p)
    {
        watched.addListener (this);
    }

    NonFiniteWatch::~NonFiniteWatch()
    {
        watched.removeListener (this);
    }

    // Checks at the moment of the announcement, which also catches a bad value that is replaced
    // before requireSaneParameters() looks.
    void NonFiniteWatch::audioProcessorParameterChanged (juce::AudioProcessor*, int, float value)
    {
        if (! std::isfinite (value))
            fail ("a value that is not finite was announced to the host");
    }
} // namespace velmora::fuzz
