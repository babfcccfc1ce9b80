/*
 * Feeds damaged and odd text to a processor by its two ways in, the host's state block and the
 * preset file. Unusable input must leave values, selection and host notifications alone, while
 * usable input must load with finite values. The helpers build blocks and files from raw text, and
 * a HostNotifications listener records what the host would be told. User presets follow the 31
 * factory ones, so the first has index 31.
 */
#include "tests/presets/PresetFixture.h"
#include "tests/support/DamagedDocuments.h"

#include <cmath>

namespace
{
    // Lays the block out by hand as JUCE's copyXmlToBinary does: a 32-bit marker, the text's
    // length in bytes, the text and a zero byte. That function takes an XmlElement, which text
    // that does not parse could never become.
    juce::MemoryBlock stateBlock (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock stateOf (VelmoraAudioProcessor& p)
    {
        juce::MemoryBlock result;
        p.getStateInformation (result);
        return result;
    }

    void restore (VelmoraAudioProcessor& p, const juce::MemoryBlock& data)
    {
        p.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    }

    // Only change events are examined, and an empty log passes, so cases that demand silence also
    // check that the log is empty.
    bool everyValueFinite (const HostNotifications& log)
    {
        for (const auto& event : log.events)
            if (event.kind == HostNotifications::Event::change && ! std::isfinite (event.value))
                return false;

        return true;
    }

    // Both arguments go in unescaped, so a gain such as "1e999" reaches the reader exactly as
    // written; a name must hold no XML special characters.
    std::string presetFile (const char* name, const char* gain)
    {
        return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QuillbrookPreset plugin=\"Velmora\" name=\"") + name + "\" version=\"1\">\r\n  <PARAM id=\"gain\" value=\"" + gain + "\"/>\r\n</QuillbrookPreset>\r\n";
    }
} // namespace

class DamagedInput : public PresetFixture
{
protected:
    // Writes the bytes as they are, with no text conversion that might repair a damaged encoding.
    juce::File writeBytes (const juce::String& fileName, const std::string& bytes)
    {
        presetFolder().createDirectory();
        auto file = presetFolder().getChildFile (fileName);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    // Matches by file and not by name, since an unusable document is listed under its file name.
    // Returns -1 when the file is not listed.
    int indexOf (VelmoraAudioProcessor& p, const juce::File& file)
    {
        const auto& entries = p.presetManager.getEntries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].file == file)
                return static_cast<int> (i);

        return -1;
    }
};

TEST_F (DamagedInput, AnUnusableStateBlockChangesNothingAndAUsableOneRestores)
{
    for (const auto& document : damagedDocuments ("Parameters"))
    {
        SCOPED_TRACE (document.what);
        VelmoraAudioProcessor p;
        // Program 12, link off and gain 77 differ from what a usable block leaves behind (index 0,
        // link on), so either outcome can be told apart.
        p.setCurrentProgram (12);
        setPlain (p, "stereoLink", 0.0f);
        setPlain (p, "gain", 77.0f);
        const auto before = stateOf (p);

        HostNotifications log;
        // Added after the setup, so the log holds only what the restore causes.
        p.addListener (&log);
        restore (p, stateBlock (document.text));
        p.removeListener (&log);

        EXPECT_TRUE (everyValueFinite (log));
        if (! document.usable)
        {
            EXPECT_TRUE (log.events.empty());
            EXPECT_EQ (stateOf (p), before);
            EXPECT_EQ (p.presetManager.getCurrentIndex(), 12);
            continue;
        }

        // Well-formed and without children: every value stays, except that a
        // block without the switch restores as linked; the preset becomes Init.
        EXPECT_EQ (plain (p, "gain"), 77.0f);
        EXPECT_EQ (plain (p, "stereoLink"), 1.0f);
        EXPECT_EQ (p.presetManager.getCurrentIndex(), 0);
    }
}

TEST_F (DamagedInput, AFolderOfDamagedFilesStillListsAndLoadsItsGoodPresets)
{
    const auto good = writeBytes ("Good.velmora", presetFile ("Good", "70.0"));
    const auto later = writeBytes ("zz Later.velmora", presetFile ("Later", "30.0"));

    // Holds pointers into documents, which must therefore stay unchanged while this list is in
    // use.
    std::vector<std::pair<const DamagedDocument*, juce::File>> files;
    const auto documents = damagedDocuments ("QuillbrookPreset");
    for (size_t i = 0; i < documents.size(); ++i)
        files.emplace_back (&documents[i], writeBytes ("Damaged " + juce::String (i) + ".velmora", documents[i].text));

    auto& p = processor();
    // 31 factory presets, the two good files and one entry for each damaged file, usable or not.
    ASSERT_EQ (p.presetManager.getEntries().size(), 31 + 2 + documents.size());
    EXPECT_EQ (currentName (p), "Init");

    for (const auto& [document, file] : files)
    {
        SCOPED_TRACE (document->what);
        const auto index = indexOf (p, file);
        ASSERT_GE (index, 0);

        // Gives each pass the same known selection, so a refused load can be seen to leave "Later"
        // in place.
        ASSERT_TRUE (p.presetManager.load (indexOf (p, later)));
        HostNotifications log;
        p.addListener (&log);
        const auto loaded = p.presetManager.load (index);
        p.removeListener (&log);

        EXPECT_EQ (loaded, document->usable);
        EXPECT_TRUE (everyValueFinite (log));
        if (! document->usable)
        {
            // Listed under its file name, and loading it changes nothing.
            EXPECT_EQ (p.presetManager.getEntries()[static_cast<size_t> (index)].name, file.getFileNameWithoutExtension());
            EXPECT_TRUE (log.events.empty());
            EXPECT_EQ (currentName (p), "Later");
        }
    }

    for (const auto& [file, gain] : { std::pair { good, 70.0f }, std::pair { later, 30.0f } })
    {
        ASSERT_TRUE (p.presetManager.load (indexOf (p, file)));
        EXPECT_EQ (plain (p, "gain"), gain);
        EXPECT_FALSE (p.presetManager.isModified());
    }
}

TEST_F (DamagedInput, ANonFiniteValueReachesTheHostAsTheNumberItStandsFor)
{
    struct Case
    {
        const char* text;
        float gain;
    };

    // Gain runs from 0 to 100: infinities land on the nearer end, and NaN of either sign becomes
    // 0. "1e999" is too large for a double, so it counts as infinity and gives 100.
    const Case cases[] = {
        { "nan", 0.0f },
        { "-nan", 0.0f },
        { "NaN", 0.0f },
        { "inf", 100.0f },
        { "-inf", 0.0f },
        { "1e999", 100.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        VelmoraAudioProcessor p;
        // 55 is none of the expected results, so a value that was simply ignored would show.
        setPlain (p, "gain", 55.0f);

        HostNotifications log;
        p.addListener (&log);
        restore (p, stateBlock (std::string ("<Parameters><PARAM id=\"gain\" value=\"") + c.text + "\"/></Parameters>"));
        EXPECT_TRUE (everyValueFinite (log));
        EXPECT_EQ (plain (p, "gain"), c.gain);
        const auto saved = stateOf (p);
        // Skips the 8 header bytes, and the 9 taken off the size are those 8 plus the closing
        // zero. The saved text must hold the finite number too, such as "100.0" for "inf".
        EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, static_cast<int> (saved.getSize()) - 9).contains ("<PARAM id=\"gain\" value=\"" + juce::String (c.gain, 1) + "\"/>"));

        setPlain (p, "gain", 55.0f);
        // The listener is still attached, so the event from resetting the gain is dropped before
        // the file is tried.
        log.events.clear();
        writeBytes ("Odd.velmora", presetFile ("Odd", c.text));
        p.presetManager.refresh();
        ASSERT_TRUE (p.presetManager.load (31));
        EXPECT_TRUE (everyValueFinite (log));
        EXPECT_EQ (plain (p, "gain"), c.gain);
        p.removeListener (&log);
    }
}

TEST_F (DamagedInput, ANamePastedWithAControlCharacterSavesLoadsAndComesBackWithTheProject)
{
    // The escape ends before the N, which is no hex digit, so the name holds the character U+0001.
    // XML 1.0 forbids it even as a character reference, so it cannot be stored as a plain
    // attribute value.
    const auto name = juce::String::fromUTF8 ("Pasted\x01Name");
    auto& p = processor();
    setPlain (p, "gain", 66.0f);
    ASSERT_TRUE (p.presetManager.saveUser (name));

    // Moved away from 66, so that the value checked below can only come from the saved file.
    setPlain (p, "gain", 10.0f);
    p.presetManager.refresh();
    ASSERT_TRUE (p.presetManager.load (31));
    EXPECT_EQ (currentName (p), name);
    EXPECT_EQ (plain (p, "gain"), 66.0f);

    VelmoraAudioProcessor another;
    restore (another, stateOf (p));
    EXPECT_EQ (another.parameters.state.getProperty ("presetName").toString(), name);
    EXPECT_EQ (currentName (another), name);
    EXPECT_EQ (plain (another, "gain"), 66.0f);
}
