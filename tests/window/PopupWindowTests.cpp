/*
 * Drives the hosted editor from outside through xdotool and judges the result by what appears on
 * the X screen and in the preset folder. The fixture enters a temporary home before the plug-in is
 * loaded, so the preset files the tests write, block or look for all sit under it. Editor
 * coordinates are turned into screen points for the clicks, and popups are then found by window
 * title, polled while the message loop is pumped. A test has to call open() before it clicks, and
 * after preset files are written by hand it calls reload() first.
 */
#include "tests/support/TemporaryHome.h"
#include "tests/window/HostedEditor.h"
#include "presets/PresetBar.h"
#include "tools/render/ScreenCapture.h"

// The preset menu, the Save dialog and the "Preset Not Saved" alert of the built
// bundle, as a user meets them: opened with real clicks in a real window, typed
// into with real keys, photographed, and measured on the screen.
namespace
{
    // Runs a command to its end and returns what it printed. A command that cannot start gives an
    // empty string, which the callers here treat the same as no output.
    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return {};
        // Read before waiting: a child that fills the pipe would otherwise block on its write
        // while this side waits for it to exit.
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return output;
    }

    // The visible top-level windows of that exact title, as the X server has them.
    std::vector<juce::Rectangle<int>> windowsNamed (const juce::String& title)
    {
        // An empty result means that no such window is visible at this moment, which the polling
        // helpers take as "not yet" or "gone".
        std::vector<juce::Rectangle<int>> found;
        // The name is matched as a regular expression, so the anchors keep "menu" from also
        // finding a longer title that contains it. Characters special to regular expressions in a
        // title would need escaping.
        const auto ids = juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).trim());
        for (const auto& id : ids)
        {
            if (id.isEmpty())
                continue;

            juce::StringPairArray shell;
            for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", id })))
                shell.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

            // A window that closes between the search and this query leaves the keys unset; they
            // read as 0, the area is empty and the window is dropped below.
            const juce::Rectangle<int> area (shell["X"].getIntValue(), shell["Y"].getIntValue(),
                                             shell["WIDTH"].getIntValue(), shell["HEIGHT"].getIntValue());
            if (! area.isEmpty())
                found.push_back (area);
        }
        return found;
    }

    // The first match, or an empty rectangle when there is none. With a sub-menu open two windows
    // are called "menu", and then windowsNamed is the one to use.
    juce::Rectangle<int> windowNamed (const juce::String& title)
    {
        const auto found = windowsNamed (title);
        return found.empty() ? juce::Rectangle<int>() : found.front();
    }

    juce::File artefact (const juce::String& name)
    {
        const auto folder = juce::File (VELMORA_ARTEFACT_DIR).getChildFile ("popups");
        folder.createDirectory();
        return folder.getChildFile (name);
    }

    void keep (const juce::Image& image, const juce::String& name)
    {
        if (! image.isValid())
            return;

        auto file = artefact (name);
        // JUCE's FileOutputStream appends to a file that exists, so a picture from an earlier run
        // has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Rows of the picture that hold text: a bright pixel on the popups' dark ground.
    int tallestTextRun (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Counts consecutive rows with at least one bright pixel and keeps the longest run. Rows
        // bright, bright, dark, bright give 2. A dark row between two lines of text ends the run,
        // so the result is the height of one line and not of the whole block.
        int tallest = 0, run = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            bool bright = false;
            for (int x = area.getX(); x < area.getRight() && ! bright; ++x)
                bright = image.getPixelAt (x, y).getPerceivedBrightness() > 0.55f;
            run = bright ? run + 1 : 0;
            tallest = std::max (tallest, run);
        }
        return tallest;
    }

    // The full scale must stay last: the size test takes its last measurement as the reference and
    // uses this array's index to name the others.
    const char* const scaleNames[] = { "0.4", "0.6", "1.0" };
} // namespace

class PopupWindows : public HostedEditor
{
protected:
    void SetUp() override
    {
        // Entered before the plug-in is loaded, so that the instance never starts with the real
        // home folder.
        ASSERT_TRUE (home.enter ("velmora-popups"));
        HostedEditor::SetUp();
    }

    void TearDown() override
    {
        // The reverse of SetUp: the editor and the plug-in are gone before the temporary home is
        // left.
        HostedEditor::TearDown();
        home.leave();
    }

    juce::File presetFolder() const
    {
        return home.folder.getChildFile (".config/Quillbrook/Velmora/Presets");
    }

    // A fresh instance, which reads the preset folder as it is now.
    void reload()
    {
        close();
        plugin.reset();
        // The base SetUp only, which loads the plug-in again. The fixture's own would enter the
        // temporary home a second time, while the files just written are in the one already
        // entered.
        HostedEditor::SetUp();
    }

    // A user preset file; the catalogue takes the name from inside it.
    void writePreset (const juce::String& name, const juce::String& fileStem)
    {
        // Name and file stem are separate because a name may be longer than a file system allows
        // for a file name, as the 296-character one is.
        presetFolder().createDirectory();
        juce::XmlElement root ("QuillbrookPreset");
        root.setAttribute ("name", name);
        auto* gain = root.createNewChildElement ("PARAM");
        gain->setAttribute ("id", "gain");
        gain->setAttribute ("value", 55.0);
        ASSERT_TRUE (root.writeTo (presetFolder().getChildFile (fileStem + ".velmora")));
    }

    // On the X screen, wherever a window manager put the host's window.
    juce::Point<int> toScreen (juce::Point<float> editorPoint) const
    {
        const auto id = juce::String (static_cast<juce::int64> (reinterpret_cast<juce::pointer_sized_int> (editor->getPeer()->getNativeHandle())));
        juce::StringPairArray shell;
        for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", id })))
            shell.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        // Points are given in a layout 2054 wide and scaled to the editor's present width. With an
        // editor 1027 wide s is 0.5, so (100, 650) lands 50 right of and 325 below the window's
        // corner. The corner is asked for on each call, so a window that has moved is still hit.
        const auto s = static_cast<float> (editor->getWidth()) / 2054.0f;
        return juce::Point<int> (shell["X"].getIntValue(), shell["Y"].getIntValue()) + (editorPoint * s).roundToInt();
    }

    void clickAt (juce::Point<int> p)
    {
        xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        // Lets the plug-in handle the pointer's arrival before the button goes down. Nothing is
        // pumped after the click; the callers wait for its effect.
        pump (60);
        xdotool ({ "click", "1" });
    }

    // The strip's zones at the bar's own size (2054 x 51).
    void clickSave()
    {
        clickAt (toScreen ({ 1333.0f, 25.0f }));
    }
    void clickPresetField()
    {
        clickAt (toScreen ({ 1027.0f, 25.0f }));
    }
    void clickBarePanel()
    {
        clickAt (toScreen ({ 120.0f, 171.0f }));
    }

    // Polls up to 300 times with 10 ms of message loop in between, so at least three seconds pass
    // before it gives up with an empty rectangle. The pumping is needed: the popup is created and
    // painted by messages that run on this same thread.
    juce::Rectangle<int> waitForWindow (const juce::String& title)
    {
        for (int i = 0; i < 300; ++i)
        {
            if (auto area = windowNamed (title); ! area.isEmpty())
            {
                // The area returned is the one measured before this pause.
                pump (150); // painted
                return area;
            }
            pump (10);
        }
        return {};
    }

    // Also true at once if the window was never there, so it proves a closing only after
    // waitForWindow has found the window.
    bool waitUntilGone (const juce::String& title)
    {
        for (int i = 0; i < 300; ++i)
        {
            if (windowNamed (title).isEmpty())
                return true;
            pump (10);
        }
        return false;
    }

    velmora::test::TemporaryHome home;
};

TEST_F (PopupWindows, TheSaveDialogTakesTypingAtOnceReturnSavesAndEscapeCancels)
{
    open();

    clickSave();
    ASSERT_FALSE (waitForWindow ("Save Preset").isEmpty());
    // Without a window manager the keys go to the window under the pointer unless a
    // window takes the focus: the pointer leaves the dialog.
    const auto away = toScreen ({ 100.0f, 650.0f });
    xdotool ({ "mousemove", juce::String (away.x), juce::String (away.y) });
    pump (50);

    // Return on the empty box: the dialog stays and the typing that follows still lands in it.
    xdotool ({ "key", "Return" });
    // Time for a wrong reaction to the empty Return, such as closing the dialog, to happen before
    // the typing starts.
    pump (100);
    xdotool ({ "type", "--delay", "20", "Vox Take" });
    xdotool ({ "key", "Return" });
    EXPECT_TRUE (waitUntilGone ("Save Preset"));
    // The window may vanish before the file is there, so the file gets up to 100 rounds of its
    // own.
    for (int i = 0; i < 100 && ! presetFolder().getChildFile ("Vox Take.velmora").existsAsFile(); ++i)
        pump (10);
    EXPECT_TRUE (presetFolder().getChildFile ("Vox Take.velmora").existsAsFile());

    clickSave();
    ASSERT_FALSE (waitForWindow ("Save Preset").isEmpty());
    xdotool ({ "key", "ctrl+a" }); // the box holds the current user preset's name
    xdotool ({ "type", "--delay", "20", "Nope" });
    xdotool ({ "key", "Escape" });
    EXPECT_TRUE (waitUntilGone ("Save Preset"));
    // Escape should write nothing; the pause lets a file written by mistake turn up before the
    // folder is listed.
    pump (100);

    juce::StringArray names;
    for (const auto& file : presetFolder().findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());
    // One comparison covers both halves: the first name was saved, and neither "Nope" nor any
    // other file is beside it.
    EXPECT_EQ (names.joinIntoString (","), "Vox Take.velmora");
}

TEST_F (PopupWindows, UnderAWindowManagerTheSaveDialogStillTakesTypingAtOnce)
{
    // Openbox decides which window has the keyboard; the dialog asks for it until it has it.
    juce::ChildProcess openbox;
    ASSERT_TRUE (openbox.start (juce::StringArray { "openbox", "--sm-disable" })) << "openbox is missing (tools/install-deps.sh test)";
    // The root window carries this property once a window manager has announced itself. Opening
    // the editor earlier could map its window while nobody manages it, and the test would not show
    // what its name says.
    for (int i = 0; i < 300 && ! run ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id"); ++i)
        pump (10);

    open();
    const auto host = juce::String (static_cast<juce::int64> (reinterpret_cast<juce::pointer_sized_int> (editor->getPeer()->getNativeHandle())));
    xdotool ({ "windowactivate", "--sync", host }); // placed, mapped and focused, as after a click on its frame
    pump (300);
    clickSave();
    const auto dialog = waitForWindow ("Save Preset");
    ASSERT_FALSE (dialog.isEmpty()) << "host window at " << toScreen ({}).toString();
    xdotool ({ "type", "--delay", "20", "Under WM" });
    xdotool ({ "key", "Return" });
    EXPECT_TRUE (waitUntilGone ("Save Preset"));
    for (int i = 0; i < 100 && ! presetFolder().getChildFile ("Under WM.velmora").existsAsFile(); ++i)
        pump (10);
    EXPECT_TRUE (presetFolder().getChildFile ("Under WM.velmora").existsAsFile());

    // The editor's window goes while the window manager still runs; only then is openbox stopped.
    close();
    openbox.kill();
}

TEST_F (PopupWindows, MenuDialogAndAlertKeepTheirFullSizeAtEveryWindowScale)
{
    struct Shown
    {
        // Window areas in screen pixels, and below them the tallest run of text rows in the menu
        // and the dialog.
        juce::Rectangle<int> menu, dialog, alert;
        int menuText = 0, dialogText = 0;
    };
    std::vector<Shown> shown;

    for (const auto* scale : scaleNames)
    {
        SCOPED_TRACE (scale);
        // Set while no editor is open, so that the next one is created with this scale. The
        // plug-in instance stays the same through all the rounds.
        restoreWithScale (juce::String (scale).getDoubleValue());
        open();
        Shown at;

        clickPresetField();
        at.menu = waitForWindow ("menu");
        ASSERT_FALSE (at.menu.isEmpty());
        {
            juce::String error;
            const auto shot = velmora::render::ScreenCapture::grab (at.menu, error);
            ASSERT_TRUE (shot.isValid()) << error;
            keep (shot, juce::String ("menu-") + scale + ".png");
            // The outermost four pixels are left out, so that a bright border is not counted as
            // text.
            at.menuText = tallestTextRun (shot, shot.getBounds().reduced (4));
        }
        // A click outside dismisses the menu, and the test waits for that so the open menu cannot
        // take the click meant for Save.
        clickBarePanel();
        ASSERT_TRUE (waitUntilGone ("menu"));

        clickSave();
        at.dialog = waitForWindow ("Save Preset");
        ASSERT_FALSE (at.dialog.isEmpty());
        {
            juce::String error;
            const auto shot = velmora::render::ScreenCapture::grab (at.dialog, error);
            ASSERT_TRUE (shot.isValid()) << error;
            keep (shot, juce::String ("dialog-") + scale + ".png");
            at.dialogText = tallestTextRun (shot, shot.getBounds().reduced (4));
        }

        // A folder that cannot be made: the save fails and the alert tells of it.
        presetFolder().deleteRecursively();
        // replaceWithText needs the parent to exist. The plain file it then leaves at the preset
        // folder's path is what keeps the folder from being made.
        presetFolder().getParentDirectory().createDirectory();
        presetFolder().replaceWithText ("not a folder");
        xdotool ({ "type", "--delay", "20", "Blocked" });
        xdotool ({ "key", "Return" });
        ASSERT_TRUE (waitUntilGone ("Save Preset"));
        at.alert = waitForWindow ("Preset Not Saved");
        ASSERT_FALSE (at.alert.isEmpty());
        {
            juce::String error;
            keep (velmora::render::ScreenCapture::grab (at.alert, error), juce::String ("alert-") + scale + ".png");
        }
        xdotool ({ "key", "Return" });
        EXPECT_TRUE (waitUntilGone ("Preset Not Saved"));
        // Removes the blocking file, so that the next scale does not begin with it in place.
        presetFolder().deleteFile();

        std::cout << "window scale " << scale << ": menu " << at.menu.getWidth() << "x" << at.menu.getHeight()
                  << " (tallest line of text " << at.menuText << " px), dialog " << at.dialog.getWidth() << "x" << at.dialog.getHeight()
                  << " (" << at.dialogText << " px), alert " << at.alert.getWidth() << "x" << at.alert.getHeight() << "\n";
        shown.push_back (at);
        // Needed before the next open(): createEditorIfNeeded hands back an editor that still
        // exists rather than making one at the new scale.
        close();
    }

    // Each the size it has at full scale, however small the window.
    const auto& full = shown.back();
    // Compares 0.4 and 0.6 with 1.0; the last entry is the reference itself and is left out.
    for (size_t i = 0; i + 1 < shown.size(); ++i)
    {
        SCOPED_TRACE (scaleNames[i]);
        EXPECT_EQ (shown[i].menu.getWidth(), full.menu.getWidth());
        EXPECT_EQ (shown[i].menu.getHeight(), full.menu.getHeight());
        EXPECT_EQ (shown[i].dialog.getWidth(), full.dialog.getWidth());
        EXPECT_EQ (shown[i].dialog.getHeight(), full.dialog.getHeight());
        EXPECT_EQ (shown[i].alert.getWidth(), full.alert.getWidth());
        EXPECT_EQ (shown[i].alert.getHeight(), full.alert.getHeight());
        EXPECT_EQ (shown[i].menuText, full.menuText);
    }
    // The comparisons above would also pass if the text were equally tiny at all scales, so the
    // full size needs a floor of its own.
    EXPECT_GE (full.menuText, 11) << "17 px text stands at least 11 px high from ascender to descender";
}

TEST_F (PopupWindows, ALongNameIsCutShortInTheMenuAndShownWholeInATooltip)
{
    const auto longName = "Long " + juce::String::repeatedString ("abcdefghij", 29) + "Z";
    // 5 characters of "Long ", 290 from the 29 repeats and the final Z.
    ASSERT_EQ (longName.length(), 296);
    // Written before reload(), because the instance made in SetUp did not see this file when it
    // was loaded.
    writePreset (longName, "Long");
    reload();
    open();

    clickPresetField();
    const auto menu = waitForWindow ("menu");
    ASSERT_FALSE (menu.isEmpty());
    EXPECT_LT (menu.getWidth(), 620) << "the menu is no wider than its longest cut-short name";
    EXPECT_LT (menu.getWidth(), editor->getWidth());

    // From the bottom: border 2, "Show Preset Folder" and "Save Preset As" 22 each, a
    // separator 10, then the user preset.
    const juce::Point<int> item (menu.getX() + 80, menu.getBottom() - 2 - 22 - 22 - 10 - 11);
    // The sum above puts the pointer 67 px over the menu's bottom edge, the middle of a 22 px row.
    // The second, 3 px move stays in that row and gives the menu a motion event after the pointer
    // has arrived.
    xdotool ({ "mousemove", juce::String (item.x), juce::String (item.y) });
    pump (50);
    xdotool ({ "mousemove", juce::String (item.x + 3), juce::String (item.y) });
    const auto tip = waitForWindow ("tooltip");
    ASSERT_FALSE (tip.isEmpty()) << "a tooltip shows the whole name";
    juce::String error;
    keep (velmora::render::ScreenCapture::grab (menu.getUnion (tip), error), "menu-long-name-tooltip.png");
    // Area and not width, since the tooltip may break the name over several lines.
    EXPECT_GT (tip.getWidth() * tip.getHeight(), 300 * 40) << "the tooltip holds all 296 characters";

    // And the cut-short item still loads its preset.
    xdotool ({ "click", "1" });
    ASSERT_TRUE (waitUntilGone ("menu"));
    pump (200);
    auto tree = pluginState();
    ASSERT_NE (tree, nullptr);
    // The state carries the whole name: shortening concerns only what the menu draws.
    EXPECT_EQ (tree->getStringAttribute ("presetName"), longName);
}

TEST_F (PopupWindows, TwoThousandPresetsOpenAsLetterSubMenusThatFitOnTheScreen)
{
    const char* const starts[] = { "Pad", "Bass", "Vox", "Kick", "Snare", "Mix", "Room", "Tape", "Lead", "Air" };
    // The ten words start with ten different letters, so each letter gets 200 presets. For i = 11
    // the name is "Bass 0011"; the number keeps all the names and files distinct.
    for (int i = 0; i < 2000; ++i)
    {
        const auto name = juce::String (starts[i % 10]) + " " + juce::String (i).paddedLeft ('0', 4);
        writePreset (name, name);
    }
    reload();
    open();

    clickPresetField();
    const auto menu = waitForWindow ("menu");
    ASSERT_FALSE (menu.isEmpty());
    const auto screen = velmora::render::ScreenCapture::screenSize();
    // Adds up to 508: border, header, Init and six categories, separator, header, ten letter rows,
    // separator, the two commands, border. A list of 2000 rows of 22 would be 44000 high.
    EXPECT_EQ (menu.getHeight(), 2 + 33 + 7 * 22 + 10 + 33 + 10 * 22 + 10 + 2 * 22 + 2) << "the letters, not 2000 items";

    juce::String error;
    keep (velmora::render::ScreenCapture::grab (menu, error), "menu-2000-presets.png");

    // The first letter's sub-menu opens beside it, within the screen: from the top,
    // border 2, header 33, Init and the six categories 22 each, separator 10, header 33.
    const juce::Point<int> firstLetter (menu.getX() + 60, menu.getY() + 2 + 33 + 7 * 22 + 10 + 33 + 11);
    // The point is 243 px below the menu's top, the middle of the first letter's row. As with the
    // tooltip, a second small move follows the arrival.
    xdotool ({ "mousemove", juce::String (firstLetter.x), juce::String (firstLetter.y) });
    pump (50);
    xdotool ({ "mousemove", juce::String (firstLetter.x + 4), juce::String (firstLetter.y) });
    juce::Rectangle<int> letter;
    for (int i = 0; i < 300 && letter.isEmpty(); ++i)
    {
        pump (10);
        // Parent and sub-menu share the title "menu", so the new one is recognised by an area that
        // differs from the parent's.
        for (auto area : windowsNamed ("menu"))
            if (area != menu)
                letter = area;
    }
    ASSERT_FALSE (letter.isEmpty()) << "hovering a letter opens its sub-menu";
    EXPECT_TRUE (screen.contains (letter));
    // The most rows one sub-menu may have at 22 px each, plus the 2 px border above and below.
    EXPECT_LE (letter.getHeight(), 2 + velmora::PresetBar::maxItemsPerSubMenu * 22 + 2);
    pump (200);
    keep (velmora::render::ScreenCapture::grab (menu.getUnion (letter), error), "menu-2000-presets-letter.png");
}
