/*
 * Saves presets under names whose UTF-8 form comes close to or exceeds the file name limit, and
 * checks both the file on disk and the catalogue entry. The file name may be cut, but the display
 * name must survive whole.
 */
#include "tests/presets/PresetFixture.h"

class PresetFileNames : public PresetFixture
{
};

// Linux file systems take at most 255 bytes per file name, and characters
// outside ASCII take two to four bytes each in UTF-8.
TEST_F (PresetFileNames, LongNamesInWideCharactersSaveAndReplace)
{
    struct Case
    {
        const char* what;
        juce::String name, fileName;
    };

    const auto repeated = [] (const char* utf8, int times)
    { return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times); };

    // The extension takes 8 bytes. 61 four-byte characters make 244 + 8 = 252, and one more would
    // make 256. In the last case 240 + 7 + 8 is exactly 255, so "hij" is dropped.
    const Case cases[] = {
        { "80 three-byte characters: 248 bytes", repeated ("\xe8\xaa\x9e", 80), repeated ("\xe8\xaa\x9e", 80) + ".velmora" },
        { "61 four-byte characters: 252 bytes", repeated ("\xf0\x9f\x8e\xb9", 61), repeated ("\xf0\x9f\x8e\xb9", 61) + ".velmora" },
        { "80 four-byte characters: cut to what fits", repeated ("\xf0\x9f\x8e\xb9", 80), repeated ("\xf0\x9f\x8e\xb9", 61) + ".velmora" },
        { "ASCII after wide ones: cut to what fits", repeated ("\xf0\x9f\x8e\xb9", 60) + "abcdefghij", repeated ("\xf0\x9f\x8e\xb9", 60) + "abcdefg.velmora" },
    };

    auto& p = processor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presetFolder().deleteRecursively();
        p.presetManager.refresh();

        // The first pass creates the file and the second must replace it, with the new gain
        // showing that the contents really changed.
        for (const float gain : { 55.0f, 66.0f })
        {
            setPlain (p, "gain", gain);
            ASSERT_TRUE (p.presetManager.saveUser (c.name));

            const auto file = presetFolder().getChildFile (c.fileName);
            ASSERT_TRUE (file.existsAsFile());
            EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "replaced, nothing left behind";
            const auto xml = juce::parseXML (file);
            ASSERT_NE (xml, nullptr);
            // The full name is kept inside the file, even where the file name holds only part of
            // it.
            EXPECT_EQ (xml->getStringAttribute ("name"), c.name);
            EXPECT_TRUE (file.loadFileAsString().contains ("value=\"" + juce::String (gain, 1) + "\""));
            EXPECT_EQ (currentName (p), c.name);
            EXPECT_EQ (p.presetManager.getEntries()[(size_t)p.presetManager.getCurrentIndex()].file, file);
        }
    }
}
