// Any bytes as a user preset file beside a good one: the catalogue is rebuilt
// and every user entry loaded, as the preset bar does.
#include "engine/ParameterDefinitions.h"
#include "fuzz/FuzzSupport.h"

#include <fstream>

namespace
{
    const char* const goodPreset = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                   "<QuillbrookPreset plugin=\"Velmora\" name=\"Good\" version=\"1\">\r\n"
                                   "  <PARAM id=\"gain\" value=\"70.0\"/>\r\n"
                                   "  <PARAM id=\"peak\" value=\"20.0\"/>\r\n"
                                   "  <PARAM id=\"limit\" value=\"1.0\"/>\r\n"
                                   "</QuillbrookPreset>\r\n";
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::setUp();
    const auto folder = velmora::fuzz::presetFolder();
    if (! folder.createDirectory() || ! folder.getChildFile ("Good.velmora").replaceWithText (goodPreset))
        velmora::fuzz::fail ("cannot write the good preset");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Not through the framework, which syncs every file it writes to disk,
    // and deletes it instead when the data is empty.
    {
        const auto path = velmora::fuzz::presetFolder().getChildFile ("Fuzzed.velmora").getFullPathName().toStdString();
        std::ofstream file (path, std::ios::binary | std::ios::trunc);
        file.write (reinterpret_cast<const char*> (data), static_cast<std::streamsize> (size));
        if (! file.good())
            velmora::fuzz::fail ("cannot write the fuzzed preset");
    }

    auto& p = velmora::fuzz::processor();
    const velmora::fuzz::NonFiniteWatch watch (p);
    p.presetManager.refresh();

    const auto& entries = p.presetManager.getEntries();
    if (entries.size() != 33)
        velmora::fuzz::fail ("the catalogue does not hold the factory presets and both files");

    bool goodLoaded = false;
    for (size_t i = 31; i < entries.size(); ++i)
    {
        const auto isGood = entries[i].file.getFileName() == "Good.velmora";
        const auto loaded = p.presetManager.load (static_cast<int> (i));
        velmora::fuzz::requireSaneParameters (p);

        if (isGood)
        {
            auto* gain = p.parameters.getParameter (velmora::parameter::gain.id);
            goodLoaded = loaded && std::abs (gain->convertFrom0to1 (gain->getValue()) - 70.0f) < 1.0e-3f;
        }
    }

    if (! goodLoaded)
        velmora::fuzz::fail ("the good preset no longer loads");

    return 0;
}
