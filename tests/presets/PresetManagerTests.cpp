/*
 * Exercises the preset manager through a real processor and real files: listing, saving, loading,
 * deleting, change detection and selection from stored state. Tests usually write files first,
 * build a processor, act on it and then compare the catalogue, the parameters, the state
 * properties and the folder. The 31 factory presets take indices 0 to 30, so user presets start at
 * 31 in file name order. The manager mostly finds its current preset again by name after the list
 * changes, which explains many of the expected indices.
 */
#include "tests/presets/PresetFixture.h"

#include <map>

namespace
{
    // Joins the parts without escaping them, so callers must pass attributes and children that are
    // already valid XML, or deliberately are not.
    juce::String presetText (const juce::String& root, const juce::String& attributes, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + attributes + ">" + children + "</" + root + ">\n";
    }

    juce::String param (const char* id, const char* value)
    {
        return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    }

    // Names joined by "|", so a failure shows them.
    juce::String userNames (const VelmoraAudioProcessor& p)
    {
        juce::StringArray result;
        // Keeps the catalogue's order, so comparing the joined text checks the sorting as well as
        // the contents.
        for (const auto& entry : p.presetManager.getEntries())
            if (! entry.isFactory)
                result.add (entry.name);
        return result.joinIntoString ("|");
    }

} // namespace

class PresetManager : public PresetFixture
{
};

TEST_F (PresetManager, StartsWithTheFactoryPresetsAndInitUnmodified)
{
    // Written before processor() is first called, because that call builds the instance and reads
    // the folder.
    writePreset ("Mine.velmora", presetText ("QuillbrookPreset", "name=\"Mine\"", ""));
    auto& p = processor();
    const auto& entries = p.presetManager.getEntries();

    ASSERT_EQ (entries.size(), 32u);
    for (int i = 0; i < 31; ++i)
    {
        EXPECT_TRUE (entries[(size_t)i].isFactory);
        EXPECT_EQ (entries[(size_t)i].factoryIndex, i);
        EXPECT_EQ (entries[(size_t)i].name, p.presetManager.getFactoryPresets()[(size_t)i].name);
    }
    EXPECT_FALSE (entries[31].isFactory);
    // A user preset has no place in the factory list, which the index -1 marks.
    EXPECT_EQ (entries[31].factoryIndex, -1);
    EXPECT_EQ (entries[31].category, "User");
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 0);
    EXPECT_FALSE (p.presetManager.isModified());
    EXPECT_EQ (p.presetManager.getProductName(), "Velmora");
    EXPECT_EQ (p.presetManager.getPresetFolder(), presetFolder());
}

TEST_F (PresetManager, NewInstanceDoesNotCreateThePresetFolder)
{
    // Building the instance must leave the disk alone; the folder appears only on a save.
    processor();
    EXPECT_FALSE (presetFolder().exists());
    EXPECT_EQ (processor().presetManager.getEntries().size(), 31u);
}

TEST_F (PresetManager, SavingWritesTheTrimmedNameInTheDocumentedBytes)
{
    auto& p = processor();
    setPlain (p, "gain", 55.0f);
    setPlain (p, "peak", 45.0f);

    ASSERT_TRUE (p.presetManager.saveUser ("  My Vocal  "));

    const auto file = presetFolder().getChildFile ("My Vocal.velmora");
    ASSERT_TRUE (file.existsAsFile());
    // Compares the whole file, so line endings, indentation, parameter order and the single
    // decimal are all fixed. Limit was never set here and still appears with its default, while
    // parameters outside presets do not.
    EXPECT_EQ (file.loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<QuillbrookPreset plugin=\"Velmora\" name=\"My Vocal\" version=\"1\">\r\n"
               "  <PARAM id=\"gain\" value=\"55.0\"/>\r\n"
               "  <PARAM id=\"peak\" value=\"45.0\"/>\r\n"
               "  <PARAM id=\"limit\" value=\"0.0\"/>\r\n"
               "</QuillbrookPreset>\r\n");

    EXPECT_EQ (userNames (p), "My Vocal");
    EXPECT_EQ (currentName (p), "My Vocal");
    EXPECT_EQ (p.presetManager.getEntries()[(size_t)p.presetManager.getCurrentIndex()].file, file);
    EXPECT_FALSE (p.presetManager.isModified());
    EXPECT_EQ (p.parameters.state.getProperty ("presetName").toString(), "My Vocal");
    EXPECT_TRUE (static_cast<bool> (p.parameters.state.getProperty ("presetIsUser")));
    // The one remaining name also shows that no temporary file of the save was left behind.
    EXPECT_EQ (folderContents (presetFolder()), "My Vocal.velmora");
}

TEST_F (PresetManager, NamesTheFileAfterTheLegalFormOfTheName)
{
    struct Case
    {
        juce::String name, fileName;
    };

    const juce::String hundred = juce::String::repeatedString ("abcdefghij", 10);
    // Characters that are not allowed are removed, not replaced: "A/B: test?" loses the slash,
    // colon and question mark and becomes "AB test". Removing the run of symbols in the fourth
    // case leaves the spaces on both sides of it, hence the double space. A name made only of such
    // characters leaves just the extension.
    const Case cases[] = {
        { "A/B: test?", "AB test.velmora" },
        { hundred, hundred.substring (0, 80) + ".velmora" },
        { "???", ".velmora" },
        { "Quote \"#@,;<>*^|\\ end", "Quote  end.velmora" },
        { "~", "~.velmora" },
        { "~root", "~root.velmora" },
        { "..", "...velmora" },
        { juce::String::fromUTF8 ("Vo\xc3\xa7"
                                  "al \xe2\x80\xa6"),
          juce::String::fromUTF8 ("Vo\xc3\xa7"
                                  "al \xe2\x80\xa6.velmora") },
    };

    auto& p = processor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        ASSERT_TRUE (p.presetManager.saveUser (c.name));

        // JUCE takes a path starting with "~" as a home directory, so the "./" prefix keeps
        // "~.velmora" and "~root.velmora" inside the preset folder.
        const auto file = presetFolder().getChildFile ("./" + c.fileName);
        ASSERT_TRUE (file.existsAsFile());
        // The name attribute keeps the typed name, including characters that the file name had to
        // drop.
        EXPECT_EQ (juce::parseXML (file)->getStringAttribute ("name"), c.name);
        EXPECT_EQ (currentName (p), c.name);
        EXPECT_EQ (p.presetManager.getEntries()[(size_t)p.presetManager.getCurrentIndex()].file, file);
    }

    // One file per case shows that no save overwrote an earlier one.
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFiles), (int)std::size (cases));
}

TEST_F (PresetManager, SavingUnderTheSameNameReplacesTheFile)
{
    auto& p = processor();
    setPlain (p, "gain", 55.0f);
    ASSERT_TRUE (p.presetManager.saveUser ("Take"));
    setPlain (p, "gain", 77.0f);
    // The leading space is trimmed before the file is chosen, so this is the same preset and not a
    // second one.
    ASSERT_TRUE (p.presetManager.saveUser (" Take"));

    EXPECT_EQ (userNames (p), "Take");
    EXPECT_EQ (folderContents (presetFolder()), "Take.velmora");
    EXPECT_TRUE (presetFolder().getChildFile ("Take.velmora").loadFileAsString().contains ("value=\"77.0\""));
}

TEST_F (PresetManager, RefusesAnEmptyNameAndAFolderThatCannotBeMade)
{
    auto& p = processor();
    EXPECT_FALSE (p.presetManager.saveUser (""));
    // Trimming leaves nothing of a name made of spaces, tabs and newlines, so it is refused like
    // an empty one, before the folder is created.
    EXPECT_FALSE (p.presetManager.saveUser (" \t\n "));
    EXPECT_FALSE (presetFolder().exists());

    // A plain file where the product folder should be.
    ASSERT_TRUE (presetFolder().getParentDirectory().getParentDirectory().createDirectory());
    ASSERT_TRUE (presetFolder().getParentDirectory().replaceWithText ("in the way"));
    // Moves gain off Init's 40, so the last check can tell that a failed save did not take the
    // current values as saved.
    setPlain (p, "gain", 61.0f);

    EXPECT_FALSE (p.presetManager.saveUser ("Blocked"));
    EXPECT_EQ (p.presetManager.getEntries().size(), 31u);
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 0);
    // The state must not name a preset that was never written.
    EXPECT_FALSE (p.parameters.state.hasProperty ("presetName"));
    EXPECT_TRUE (p.presetManager.isModified());
}

TEST_F (PresetManager, ListsUserFilesInNaturalCaseInsensitiveFileNameOrder)
{
    struct File
    {
        const char* fileName;
        juce::String text;
    };

    struct Case
    {
        const char* what;
        std::vector<File> files;
        juce::String listed; // joined by "|"
    };

    // The display name is set apart from the file name, so a case can show that sorting goes by
    // the file and listing by the attribute.
    const auto named = [] (const char* name)
    { return presetText ("QuillbrookPreset", juce::String ("name=\"") + name + "\"", ""); };
    // Without a name attribute the file name without its extension is shown.
    const auto unnamed = presetText ("QuillbrookPreset", "plugin=\"Velmora\"", "");

    // Numbers inside file names compare by value, so 2 comes before 10. In the fourth case an
    // empty name attribute counts as a name and is listed as an empty string, which is why the
    // expected text starts with the separator.
    const Case cases[] = {
        { "file names, not display names", { { "b.velmora", named ("Alpha") }, { "a.velmora", named ("Zulu") } }, "Zulu|Alpha" },
        { "numbers by value, case ignored",
          { { "Take 10.velmora", unnamed }, { "take 2.velmora", unnamed }, { "Take 1.velmora", unnamed } },
          "Take 1|take 2|Take 10" },
        { "extension in any case, hidden and nameless files",
          { { "Loud.VELMORA", unnamed }, { ".velmora", named ("???") }, { ".hidden.velmora", unnamed } },
          ".hidden|???|Loud" }, // the framework sorts ".velmora" under its whole name
        { "unreadable and foreign files listed by file name or name attribute",
          { { "junk.velmora", "not xml at all" }, { "other.velmora", presetText ("SomethingElse", "name=\"Foreign\"", "") }, { "empty name.velmora", named ("") } },
          "|junk|Foreign" },
        { "other files, folders and interrupted saves are not presets",
          { { "notes.txt", unnamed }, { "Keep.velmora.bak", unnamed }, { ".Keep.velmora-.partial", unnamed }, { "Keep.velmora", unnamed } },
          "Keep" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presetFolder().deleteRecursively();
        for (const auto& file : c.files)
            writePreset (file.fileName, file.text);
        // A directory with the preset extension is present in each case and must not be listed.
        presetFolder().getChildFile ("Folder.velmora").createDirectory();

        VelmoraAudioProcessor p;
        EXPECT_EQ (userNames (p), c.listed);
    }
}

TEST_F (PresetManager, LoadsUserFilesWhoseRootIsThePresetTagInAnyCase)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool loads;
    };

    const auto children = param ("gain", "70.0") + param ("peak", "20.0") + param ("limit", "1.0");
    const Case cases[] = {
        { "documented root", presetText ("QuillbrookPreset", "name=\"X\"", children), true },
        { "lower-case root and children", presetText ("quillbrookpreset", "name=\"X\"", children.replace ("PARAM", "param")), true },
        { "other root", presetText ("Parameters", "name=\"X\"", children), false },
        { "not XML", "gain=70", false },
        { "empty file", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presetFolder().deleteRecursively();
        writePreset ("X.velmora", c.text);

        VelmoraAudioProcessor p;
        // Bass Glue sets gain 58 and peak 50, which differ from both the defaults and the file, so
        // a refused load can be seen to leave them untouched.
        ASSERT_TRUE (p.presetManager.load (7));
        HostNotifications log;
        // Attached after the first load, so the log holds only what the load under test sends.
        p.addListener (&log);

        EXPECT_EQ (p.presetManager.load (31), c.loads);
        EXPECT_EQ (plain (p, "gain"), c.loads ? 70.0f : 58.0f);
        EXPECT_EQ (plain (p, "peak"), c.loads ? 20.0f : 50.0f);
        EXPECT_EQ (plain (p, "limit"), c.loads ? 1.0f : 0.0f);
        EXPECT_EQ (p.presetManager.getCurrentIndex(), c.loads ? 31 : 7);
        EXPECT_EQ (p.parameters.state.getProperty ("presetName").toString(), c.loads ? "X" : "Bass Glue");
        EXPECT_EQ (static_cast<bool> (p.parameters.state.getProperty ("presetIsUser")), c.loads);
        EXPECT_FALSE (p.presetManager.isModified());
        if (! c.loads)
        {
            // A refused file must not move a parameter even briefly, which the final values alone
            // would not reveal.
            EXPECT_EQ (log.changes(), 0);
        }

        // The log is declared after the processor and destroyed before it, so it must be detached
        // while both exist.
        p.removeListener (&log);
    }
}

TEST_F (PresetManager, LoadingAUserFileSetsOnlyThePresetParameters)
{
    struct Case
    {
        const char* what;
        juce::String children;
        float gain, peak, limit;
    };

    // A preset parameter missing from the file goes to its default, not to its previous value,
    // whereas a present but unreadable value counts as 0. Thus gain without a value gives 0, and a
    // misspelt "Gain" gives 40. Values outside the range stop at its ends: 150 becomes 100 and -20
    // becomes 0.
    const Case cases[] = {
        { "missing limit returns it to Compress", param ("gain", "70.0") + param ("peak", "20.0"), 70, 20, 0 },
        { "missing everything returns the defaults", "", 40, 35, 0 },
        { "a later child wins", param ("gain", "10.0") + param ("gain", "30.0"), 30, 35, 0 },
        { "out of range values are clamped", param ("gain", "150") + param ("peak", "-20"), 100, 0, 0 },
        { "values that are not numbers read as 0", param ("gain", "loud") + param ("peak", "nan") + param ("limit", "yes"), 0, 0, 0 },
        { "a child without value reads as 0", "<PARAM id=\"gain\"/>", 0, 35, 0 },
        { "ids are case-sensitive", param ("Gain", "90.0") + param ("limit", "1"), 40, 35, 1 },
        { "excluded and unknown ids are ignored",
          param ("power", "0.0") + param ("meter", "2.0") + param ("scExternal", "1.0") + param ("stereoLink", "0.0") + param ("volume", "3.0") + param ("gain", "61.5"),
          61.5f, 35, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presetFolder().deleteRecursively();
        // The attributes name another plugin and another version, and the file must load all the
        // same. With no name attribute, the entry is called "U" after its file.
        writePreset ("U.velmora", presetText ("QuillbrookPreset", "plugin=\"Other\" version=\"9\"", c.children));

        VelmoraAudioProcessor p;
        // Gain 12 and limit 1 differ from the defaults 40 and 0, so reaching a default has to be
        // the work of the load.
        setPlain (p, "limit", 1.0f);
        setPlain (p, "gain", 12.0f);
        setPlain (p, "meter", 1.0f);
        setPlain (p, "power", 1.0f);
        setPlain (p, "scExternal", 0.0f);
        setPlain (p, "stereoLink", 1.0f);

        ASSERT_TRUE (p.presetManager.load (31));
        EXPECT_EQ (plain (p, "gain"), c.gain);
        EXPECT_EQ (plain (p, "peak"), c.peak);
        EXPECT_EQ (plain (p, "limit"), c.limit);
        // The last case's file holds other values for these four parameters, so finding the
        // earlier ones shows that a load passes them over.
        EXPECT_EQ (plain (p, "meter"), 1.0f);
        EXPECT_EQ (plain (p, "power"), 1.0f);
        EXPECT_EQ (plain (p, "scExternal"), 0.0f);
        EXPECT_EQ (plain (p, "stereoLink"), 1.0f);
        EXPECT_EQ (currentName (p), "U");
    }
}

TEST_F (PresetManager, InitAfterAFactoryPresetSendsOneGesturePerChangedParameter)
{
    auto& p = processor();
    setPlain (p, "power", 0.0f);
    // Attached only after this load, the log sees just the step from Bass Glue to Init.
    ASSERT_TRUE (p.presetManager.load (7)); // Bass Glue: peak 50, gain 58, Compress

    HostNotifications log;
    p.addListener (&log);
    ASSERT_TRUE (p.presetManager.load (0));

    const auto gain = parameter (p, "gain").getParameterIndex();
    const auto peak = parameter (p, "peak").getParameterIndex();
    using E = HostNotifications::Event;

    // Two parameters change and each sends begin, change and end, which makes 6 events. Limit is 0
    // in both presets and so stays silent.
    ASSERT_EQ (log.events.size(), 6u);
    const std::pair<E::Kind, int> expected[] = {
        { E::gestureBegin, gain },
        { E::change, gain },
        { E::gestureEnd, gain },
        { E::gestureBegin, peak },
        { E::change, peak },
        { E::gestureEnd, peak },
    };
    // Each gesture must close before the next opens, and gain comes before peak.
    for (size_t i = 0; i < log.events.size(); ++i)
    {
        EXPECT_EQ (log.events[i].kind, expected[i].first) << i;
        EXPECT_EQ (log.events[i].index, expected[i].second) << i;
    }

    EXPECT_EQ (plain (p, "gain"), 40.0f);
    EXPECT_EQ (plain (p, "peak"), 35.0f);
    EXPECT_EQ (plain (p, "limit"), 0.0f);
    // Set to 0 before both loads and still 0, since presets do not cover power.
    EXPECT_EQ (plain (p, "power"), 0.0f);

    log.events.clear();
    // Loading Init a second time moves nothing, so not even an empty gesture may be sent.
    ASSERT_TRUE (p.presetManager.load (0));
    EXPECT_TRUE (log.events.empty());
    p.removeListener (&log);
}

TEST_F (PresetManager, RefusesIndicesOutsideTheCatalogue)
{
    auto& p = processor();
    ASSERT_TRUE (p.presetManager.load (3));
    HostNotifications log;
    p.addListener (&log);

    // There are no user presets here, so 31 is the first index past the end.
    for (const int index : { -1, 31, 1000 })
    {
        EXPECT_FALSE (p.presetManager.load (index)) << index;
        EXPECT_FALSE (p.presetManager.deleteUser (index)) << index;
    }
    // These indices exist but belong to factory presets, which can be loaded and never deleted.
    for (const int index : { 0, 7, 30 })
        EXPECT_FALSE (p.presetManager.deleteUser (index)) << index;

    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 3);
    p.removeListener (&log);
}

TEST_F (PresetManager, ModifiedMeansAPresetParameterMovedBeyondTheThreshold)
{
    struct Case
    {
        const char* id;
        float plainValue;
        bool modified;
    };

    // Compared with Bass Glue, whose gain is 58: 58.02 and 57.98 are both 0.0002 of the range
    // away, so movement counts in either direction. The last four parameters can move by any
    // amount without a mark.
    const Case cases[] = {
        { "gain", 58.0f, false },
        { "gain", 58.02f, true }, // two steps of 1e-4 of the range
        { "gain", 57.98f, true },
        { "peak", 49.0f, true },
        { "limit", 1.0f, true },
        { "power", 0.0f, false },
        { "meter", 2.0f, false },
        { "scExternal", 1.0f, false },
        { "stereoLink", 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.plainValue));
        VelmoraAudioProcessor p;
        // Loading takes the reference values that the comparison uses; a new processor per case
        // stops earlier changes from adding up.
        ASSERT_TRUE (p.presetManager.load (7));
        parameter (p, c.id).setValueNotifyingHost (parameter (p, c.id).getNormalisableRange().convertTo0to1 (c.plainValue));
        EXPECT_EQ (p.presetManager.isModified(), c.modified);
    }
}

TEST_F (PresetManager, DeletingTheCurrentUserPresetSelectsInitAndKeepsTheValues)
{
    auto& p = processor();
    setPlain (p, "gain", 66.0f);
    ASSERT_TRUE (p.presetManager.saveUser ("Mine"));
    ASSERT_TRUE (p.presetManager.saveUser ("Other"));
    // The last save left Other current, so Mine, first by file name, has to be loaded to make it
    // the one deleted.
    ASSERT_TRUE (p.presetManager.load (31));
    ASSERT_EQ (currentName (p), "Mine");

    ASSERT_TRUE (p.presetManager.deleteUser (31));

    EXPECT_FALSE (presetFolder().getChildFile ("Mine.velmora").exists());
    EXPECT_EQ (userNames (p), "Other");
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 0);
    EXPECT_EQ (p.parameters.state.getProperty ("presetName").toString(), "Init");
    EXPECT_FALSE (static_cast<bool> (p.parameters.state.getProperty ("presetIsUser")));
    EXPECT_EQ (plain (p, "gain"), 66.0f);
    // Init is selected but gain stays at 66, far from Init's 40. The result is unmodified because
    // the reference values are still those of the deleted preset.
    EXPECT_FALSE (p.presetManager.isModified()) << "still compared with the deleted preset";
    // For the same reason, moving to 40, which is Init's own gain, counts as a change.
    setPlain (p, "gain", 40.0f);
    EXPECT_TRUE (p.presetManager.isModified());
}

TEST_F (PresetManager, DeletingAnotherPresetKeepsTheCurrentOne)
{
    auto& p = processor();
    // By file name the three become Bass Glue at 31, Other at 32 and Zed at 33.
    ASSERT_TRUE (p.presetManager.saveUser ("Bass Glue"));
    ASSERT_TRUE (p.presetManager.saveUser ("Other"));
    ASSERT_TRUE (p.presetManager.saveUser ("Zed"));

    // A factory preset stays current even when a user preset shares its name.
    ASSERT_TRUE (p.presetManager.load (7));
    // Removes Other, after which Zed moves from 33 to 32. The selection must stay at 7 and not
    // jump to the user preset of the same name.
    ASSERT_TRUE (p.presetManager.deleteUser (32));
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 7);

    ASSERT_TRUE (p.presetManager.load (32)); // Zed
    // Deleting an entry before the current one shifts Zed from 32 to 31, so the check goes by name
    // and kind and not by index.
    ASSERT_TRUE (p.presetManager.deleteUser (31));
    EXPECT_EQ (currentName (p), "Zed");
    EXPECT_FALSE (p.presetManager.getEntries()[(size_t)p.presetManager.getCurrentIndex()].isFactory);
    EXPECT_EQ (p.parameters.state.getProperty ("presetName").toString(), "Zed");
}

TEST_F (PresetManager, SelectsThePresetTheStateNamesByNameAndKind)
{
    struct Case
    {
        const char* what;
        juce::var presetName, presetIsUser; // void: property absent
        bool userBassGlueExists;
        int expectedIndex;
    };

    // Name and kind must both match, with exact letter case, or the selection falls back to Init
    // at 0. Only "1" and "0" are plain flags here; "TRUE", "yes" and "7" also mean a user preset,
    // and an absent flag means a factory one.
    const Case cases[] = {
        { "factory name as a user preset, none saved", "Bass Glue", "1", false, 0 },
        { "factory name as a user preset, one saved", "Bass Glue", "1", true, 31 },
        { "factory name as a factory preset", "Bass Glue", "0", true, 7 },
        { "user flag written as true", "Bass Glue", "TRUE", true, 31 },
        { "user flag written as yes", "Bass Glue", "yes", true, 31 },
        { "user flag written as a number", "Bass Glue", "7", true, 31 },
        { "user flag absent", "Bass Glue", {}, true, 7 },
        { "name in other letter case", "bass glue", "0", true, 0 },
        { "name of nothing", "Gone", "1", true, 0 },
        { "no name", {}, {}, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presetFolder().deleteRecursively();
        // The file is called bg.velmora, so a match can only come from the display name inside it.
        if (c.userBassGlueExists)
            writePreset ("bg.velmora", presetText ("QuillbrookPreset", "name=\"Bass Glue\"", param ("gain", "12.0")));

        VelmoraAudioProcessor p;
        // Starts away from index 0, so an expected 0 has to come from the sync and not from the
        // initial selection.
        ASSERT_TRUE (p.presetManager.load (3));
        // Loading wrote its own name and flag into the state; clearing them lets the case decide
        // which properties exist.
        p.parameters.state.removeAllProperties (nullptr);
        if (! c.presetName.isVoid())
            p.parameters.state.setProperty ("presetName", c.presetName, nullptr);
        if (! c.presetIsUser.isVoid())
            p.parameters.state.setProperty ("presetIsUser", c.presetIsUser, nullptr);
        // Gain is moved before the sync, so the unmodified result shows that the sync took the
        // present values as its new reference.
        setPlain (p, "gain", 99.0f);

        p.presetManager.syncFromState();
        EXPECT_EQ (p.presetManager.getCurrentIndex(), c.expectedIndex);
        EXPECT_FALSE (p.presetManager.isModified()) << "a new snapshot";
        EXPECT_EQ (plain (p, "gain"), 99.0f) << "selection changes no value";
    }
}

TEST_F (PresetManager, TwoFilesWithOneDisplayNameAreBothListed)
{
    // The catalogue becomes Dup (a) at 31, Dup (b) at 32 and Other at 33, and the name alone
    // cannot tell the first two apart.
    const auto dup = presetText ("QuillbrookPreset", "name=\"Dup\"", "");
    writePreset ("a.velmora", dup);
    writePreset ("b.velmora", dup);
    writePreset ("c.velmora", presetText ("QuillbrookPreset", "name=\"Other\"", ""));

    auto& p = processor();
    EXPECT_EQ (userNames (p), "Dup|Dup|Other");

    ASSERT_TRUE (p.presetManager.load (32)); // the second Dup
    p.presetManager.refresh();
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 31) << "refresh picks the first of the name";

    ASSERT_TRUE (p.presetManager.load (32));
    p.presetManager.syncFromState();
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 31) << "so does a state restore";

    // The selection stands at the first Dup, 31, when Other is removed, so moving to 32 shows that
    // this path searches by name from the other end.
    ASSERT_TRUE (p.presetManager.deleteUser (33));
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 32) << "deleting another picks the last of the name";
    EXPECT_EQ (userNames (p), "Dup|Dup");
}

TEST_F (PresetManager, RefreshFindsFilesAddedAndKeepsTheSelection)
{
    auto& p = processor();
    ASSERT_TRUE (p.presetManager.saveUser ("M"));
    writePreset ("A.velmora", presetText ("QuillbrookPreset", "name=\"A\"", ""));
    EXPECT_EQ (userNames (p), "M") << "only refresh reads the folder";

    p.presetManager.refresh();
    // The new file sorts first and pushes M from 31 to 32, yet M must stay current because it is
    // found again by name.
    EXPECT_EQ (userNames (p), "A|M");
    EXPECT_EQ (currentName (p), "M");

    // Removed behind the manager's back, the current preset is gone on the next refresh and Init
    // takes its place.
    presetFolder().getChildFile ("M.velmora").deleteFile();
    p.presetManager.refresh();
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 0);
}

TEST_F (PresetManager, TwoNamesThatMakeOneFileNameKeepBothPresets)
{
    struct Case
    {
        const char* what;
        juce::String first, second;
    };

    // Exactly as long as the file name limit, so the added "one" and "two" are cut off and both
    // names ask for the same file.
    const auto eighty = juce::String::repeatedString ("abcdefghij", 8);
    const Case cases[] = {
        { "a character the file name cannot hold", "Good A", "Good A?" },
        { "the same first eighty characters", eighty + "one", eighty + "two" },
        { "removed characters only", "???", "**" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeProcessor();
        setPlain (*p, "gain", 70.0f);
        ASSERT_TRUE (p->presetManager.saveUser (c.first));
        setPlain (*p, "gain", 66.0f);
        ASSERT_TRUE (p->presetManager.saveUser (c.second));

        // Saved again under either name, each replaces only its own file.
        setPlain (*p, "gain", 67.0f);
        // The second name already has a file of its own from the save before. This save must find
        // that file again, and neither make a third nor touch the first.
        ASSERT_TRUE (p->presetManager.saveUser (c.second));

        const auto& entries = p->presetManager.getEntries();
        // Maps each display name to its position and its number of entries, since which file sorts
        // first is not what matters here.
        std::map<juce::String, int> indexOf, count;
        for (size_t i = 0; i < entries.size(); ++i)
            if (! entries[i].isFactory)
            {
                indexOf[entries[i].name] = static_cast<int> (i);
                ++count[entries[i].name];
            }

        // Two names with one entry each rule out both a lost preset and a duplicate.
        ASSERT_EQ (count.size(), 2u) << userNames (*p);
        ASSERT_EQ (count[c.first], 1) << userNames (*p);
        ASSERT_EQ (count[c.second], 1) << userNames (*p);
        ASSERT_TRUE (p->presetManager.load (indexOf[c.first]));
        // The first preset still has its own 70, and the second has 67 from the last save instead
        // of 66.
        EXPECT_EQ (plain (*p, "gain"), 70.0f);
        ASSERT_TRUE (p->presetManager.load (indexOf[c.second]));
        EXPECT_EQ (plain (*p, "gain"), 67.0f);

        for (const auto& entry : entries)
        {
            if (! entry.isFactory)
            {
                // Whatever is done to keep the two file names apart must still fit in eighty
                // characters.
                EXPECT_LE (entry.file.getFileNameWithoutExtension().length(), 80);
            }
        }

        presetFolder().deleteRecursively();
    }
}

TEST_F (PresetManager, NamesLoseWhatXmlCannotCarryWhenSavedAndWhenRead)
{
    // Builds the character from its number, because code points such as a lone surrogate cannot be
    // written as valid UTF-8 text.
    const auto withCode = [] (const char* before, juce::juce_wchar code, const char* after)
    { return juce::String (before) + juce::String::charToString (code) + after; };

    struct Case
    {
        juce::String typed, kept;
    };

    // XML 1.0 excludes U+FFFE, U+FFFF and surrogates, and Unicode ends at U+10FFFF. U+FDD0 is
    // allowed and must be kept. In the fifth case the space before "Edge" becomes the first
    // character only after the removal, so trimming has to come after it.
    const Case cases[] = {
        { withCode ("Non ", 0xffff, "character"), "Non character" },
        { withCode ("Non ", 0xfffe, "character"), "Non character" },
        { withCode ("Lone ", 0xd800, "surrogate"), "Lone surrogate" },
        { withCode ("Past ", 0x110000, "Unicode"), "Past Unicode" },
        { withCode ("", 0xffff, " Edge "), "Edge" },
        { withCode ("Fine ", 0xfdd0, ""), withCode ("Fine ", 0xfdd0, "") },
        { withCode ("Fine ", 0x10ffff, ""), withCode ("Fine ", 0x10ffff, "") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kept.toStdString());
        auto p = makeProcessor();
        setPlain (*p, "gain", 61.0f);
        ASSERT_TRUE (p->presetManager.saveUser (c.typed));
        EXPECT_EQ (currentName (*p), c.kept);

        // A second instance reads the file from disk, so the name is checked as read and not only
        // as held in memory.
        auto other = makeProcessor();
        // The folder holds one preset, so the last entry is the one just saved.
        const auto index = other->presetManager.getEntries().size() - 1;
        EXPECT_EQ (other->presetManager.getEntries()[index].name, c.kept);
        ASSERT_TRUE (other->presetManager.load (static_cast<int> (index)));
        EXPECT_EQ (plain (*other, "gain"), 61.0f);

        // The project saved after it comes back with the name.
        juce::MemoryBlock saved;
        // Sends the name through the saved project state as well, where an unusable character
        // would keep the state from being read back.
        p->getStateInformation (saved);
        auto restored = makeProcessor();
        restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (restored->parameters.state.getProperty ("presetName").toString(), c.kept);
        EXPECT_EQ (currentName (*restored), c.kept);

        presetFolder().deleteRecursively();
    }

    // A file an earlier version wrote with such a name lists and loads without it.
    writePreset ("Old.velmora", presetText ("QuillbrookPreset", "name=\"Old&#65535; One&#xFFFE;\"", param ("gain", "44.0")));
    auto p = makeProcessor();
    EXPECT_EQ (userNames (*p), "Old One");
    ASSERT_TRUE (p->presetManager.load (31));
    EXPECT_EQ (plain (*p, "gain"), 44.0f);
}

TEST_F (PresetManager, ARestoreReadsNothingOfAnUnchangedFolderAndEverythingOfAChangedOne)
{
    // One fixed time in the past, so a rewritten file can be given exactly the time it had before.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    // Sets the file's time and then the folder's, which makes a change invisible to a check by
    // modification time.
    const auto settle = [this, old] (const juce::File& file)
    {
        ASSERT_TRUE (file.setLastModificationTime (old));
        ASSERT_TRUE (presetFolder().setLastModificationTime (old));
    };

    const auto a = writePreset ("a.velmora", presetText ("QuillbrookPreset", "name=\"Alpha\"", ""));
    settle (a);
    auto& p = processor();
    ASSERT_EQ (userNames (p), "Alpha");

    // Rewritten in place, size and times kept: the folder does not show it.
    a.replaceWithText (presetText ("QuillbrookPreset", "name=\"Gamma\"", ""));
    settle (a);
    p.presetManager.syncFromState();
    // The old name is the proof: the disk now says Gamma, so showing Alpha means that the file was
    // not read.
    EXPECT_EQ (userNames (p), "Alpha") << "the unchanged folder was listed again";

    // Another instance shares what the module has seen.
    auto other = makeProcessor();
    // A new instance also shows the outdated name, so it took the shared list instead of reading
    // the folder itself.
    EXPECT_EQ (userNames (*other), "Alpha");

    // A file added changes the folder: listed, and the changed file read again by its time.
    const auto b = writePreset ("b.velmora", presetText ("QuillbrookPreset", "name=\"Beta\"", ""));
    // One second more than the remembered time is what makes this file count as changed; its size
    // is still the same.
    ASSERT_TRUE (a.setLastModificationTime (old + juce::RelativeTime::seconds (1)));
    p.presetManager.syncFromState();
    // The order follows the file names, a.velmora and then b.velmora, not the display names.
    EXPECT_EQ (userNames (p), "Gamma|Beta");

    // A file removed, or the folder itself, is seen at once.
    ASSERT_TRUE (b.deleteFile());
    p.presetManager.syncFromState();
    EXPECT_EQ (userNames (p), "Gamma");
    // A folder that no longer exists must give an empty user list, not the remembered one.
    ASSERT_TRUE (presetFolder().deleteRecursively());
    p.presetManager.syncFromState();
    EXPECT_EQ (userNames (p), "");
}
