/*
 * Checks the menu of the preset bar against the preset catalogue, both as the text of its items
 * and through what each item ID does when handed back to the bar. Expected menus are built as
 * lists of lines and compared with a flattened form of the real menu, while the larger catalogues
 * are checked by collecting item IDs through the submenus. The tests mostly feed IDs straight to
 * the result handler instead of clicking in an open menu, then read the outcome from the manager,
 * the bar, the folder on disk or the open dialog. Catalogue order matters throughout: 31 factory
 * entries come first, at 0 to 30, and user presets follow from index 31.
 */
#include "tests/presets/StripFixture.h"

#include <functional>
#include <map>
#include <set>

namespace
{
    // One line per menu item: kind, ID, text and flags; submenus indented.
    juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
    {
        juce::StringArray lines;
        juce::PopupMenu::MenuItemIterator it (menu);

        while (it.next())
        {
            const auto& item = it.getItem();
            juce::String line = indent;

            if (item.isSectionHeader)
                line << "header " << item.text;
            else if (item.isSeparator)
                line << "---";
            else
                line << (item.subMenu != nullptr ? "sub " : "item ") << item.itemID << " " << item.text
                     << (item.isTicked ? " ticked" : "") << (item.isEnabled ? "" : " disabled");

            lines.add (line);

            if (item.subMenu != nullptr)
                lines.addArray (describe (*item.subMenu, indent + "  "));
        }

        return lines;
    }

    // Every ID the menu can return, with the item's text.
    void collectIds (const juce::PopupMenu& menu, std::vector<std::pair<int, juce::String>>& ids)
    {
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            // Submenu rows carry ID 0 here, so the walk goes into them without recording them.
            // Separators drop out through their ID 0. A disabled placeholder with ID -1 would be
            // collected, so callers need at least one user preset.
            if (item.subMenu != nullptr)
                collectIds (*item.subMenu, ids);
            else if (item.itemID != 0 && ! item.isSectionHeader)
                ids.emplace_back (item.itemID, item.text);
        }
    }

    // The ellipsis is spelled as its UTF-8 bytes and wrapped in CharPointer_UTF8, because a
    // juce::String made from a plain char pointer expects ASCII.
    const juce::String saveAs (juce::CharPointer_UTF8 ("Save Preset As\xe2\x80\xa6"));
} // namespace

// Builds the expected factory lines from the live catalogue, so the tests share one description of
// that section and add their own user and action lines. The argument must be a valid catalogue
// index, but it may be that of a user preset, in which case no factory line is ticked.
class PresetMenu : public StripFixture
{
protected:
    // The factory part of the menu, with the item for catalogue index `ticked` ticked.
    juce::StringArray factoryPart (int ticked)
    {
        const auto& entries = processor().presetManager.getEntries();
        // Init is index 0 and sits directly under the header, outside the category submenus. That
        // is why the loop over entries below starts at 1.
        juce::StringArray lines { "header FACTORY", juce::String ("item 1 Init") + (ticked == 0 ? " ticked" : "") };

        for (const auto* category : { "Vocals", "Bass", "Drums", "Instruments", "Mix & Master", "Character" })
        {
            // A category is ticked when it contains the current preset. Index 0 is ruled out first
            // since Init has no submenu, and a user index such as 32 fails the isFactory test.
            const auto holdsTicked = ticked > 0 && entries[(size_t)ticked].isFactory && entries[(size_t)ticked].category == category;
            lines.add (juce::String ("sub 0 ") + category + (holdsTicked ? " ticked" : ""));

            // Item IDs come from the catalogue-wide index, not the position within the category:
            // index 8 gives "item 9" inside "sub 0 Bass".
            for (size_t i = 1; i < entries.size(); ++i)
                if (entries[i].isFactory && entries[i].category == category)
                    lines.add ("  item " + juce::String ((int)i + 1) + " " + entries[i].name + ((int)i == ticked ? " ticked" : ""));
        }

        return lines;
    }
};

TEST_F (PresetMenu, WithoutUserPresetsTheUserSectionSaysSo)
{
    auto expected = factoryPart (0);
    // The placeholder's ID of -1 matches neither a preset item nor the 0 of a dismissed menu.
    // Delete (10002) is absent because Init is current, and Show Preset Folder keeps 10003
    // regardless.
    expected.addArray ({ "---", "header USER", "item -1 No user presets yet disabled", "---",
                         "item 10001 " + saveAs, "item 10003 Show Preset Folder" });

    EXPECT_EQ (describe (bar().buildMenu()), expected);
}

TEST_F (PresetMenu, TicksFollowTheCurrentPresetAndDeleteIsOfferedOnlyForAUserPreset)
{
    auto& manager = processor().presetManager;
    // Saved out of alphabetical order on purpose: the expected menu lists My Vocal at index 31
    // (item 32) before Take 2 at index 32 (item 33).
    ASSERT_TRUE (manager.saveUser ("Take 2"));
    ASSERT_TRUE (manager.saveUser ("My Vocal"));

    // Factory "Bass Even" (index 8): its submenu and its item are ticked.
    ASSERT_TRUE (manager.load (8));
    auto expected = factoryPart (8);
    expected.addArray ({ "---", "header USER", "item 32 My Vocal", "item 33 Take 2", "---",
                         "item 10001 " + saveAs, "item 10003 Show Preset Folder" });
    EXPECT_EQ (describe (bar().buildMenu()), expected);

    // User "Take 2" (index 32).
    ASSERT_TRUE (manager.load (32));
    expected = factoryPart (32);
    expected.addArray ({ "---", "header USER", "item 32 My Vocal", "item 33 Take 2 ticked", "---",
                         "item 10001 " + saveAs, "item 10002 Delete \"Take 2\"", "item 10003 Show Preset Folder" });
    EXPECT_EQ (describe (bar().buildMenu()), expected);
}

TEST_F (PresetMenu, EachResultDoesWhatItsItemSays)
{
    auto& manager = processor().presetManager;

    // JUCE reports 0 when a menu is dismissed without a choice, so this must neither load a preset
    // nor open a dialog.
    bar().handleMenuResult (0);
    EXPECT_EQ (manager.getCurrentIndex(), 0);
    EXPECT_EQ (openAlert(), nullptr);

    bar().handleMenuResult (23); // catalogue index 22, "Mix Bus Kiss"
    EXPECT_EQ (currentName (processor()), "Mix Bus Kiss");
    EXPECT_EQ (bar().getShownName(), "Mix Bus Kiss") << "polled at once";
    EXPECT_EQ (bar().getShownCategory(), "Mix & Master");

    bar().handleMenuResult (999); // no such entry
    EXPECT_EQ (currentName (processor()), "Mix Bus Kiss");

    bar().handleMenuResult (velmora::PresetBar::saveAsItemId);
    // A fatal check, since the next line dereferences the alert.
    ASSERT_NE (openAlert(), nullptr);
    EXPECT_EQ (openAlert()->getName(), "Save Preset");
    EXPECT_EQ (currentName (processor()), "Mix Bus Kiss") << "not a preset item";
    closeAllModals();

    // The folder must be missing at this point, or the directory check below would pass even if
    // the handler created nothing.
    ASSERT_FALSE (presetFolder().exists());
    bar().handleMenuResult (velmora::PresetBar::showFolderItemId);
    EXPECT_TRUE (presetFolder().isDirectory()) << "the folder is created before it is shown";
}

TEST_F (PresetMenu, DeletingTheCurrentUserPresetSelectsInitAndKeepsValuesAndMark)
{
    auto& manager = processor().presetManager;
    setPlain (processor(), "gain", 55.0f);
    ASSERT_TRUE (manager.saveUser ("Keep"));

    // The order matters. The first pass deletes the file but leaves gain at 55, so the second pass
    // saves Keep with 55 again and its 66 then counts as a modification.
    for (const auto markBefore : { false, true })
    {
        SCOPED_TRACE (markBefore ? "modified" : "unmodified");
        ASSERT_TRUE (manager.saveUser ("Keep"));
        setPlain (processor(), "gain", markBefore ? 66.0f : 55.0f);
        // Called by hand so that the bar compares the values with the preset now, without waiting
        // for a running timer.
        bar().timerCallback();
        ASSERT_EQ (bar().isShownModified(), markBefore);

        bar().handleMenuResult (velmora::PresetBar::deleteItemId);

        EXPECT_FALSE (presetFolder().getChildFile ("Keep.velmora").exists());
        EXPECT_EQ (currentName (processor()), "Init");
        EXPECT_EQ (bar().getShownName(), "Init");
        // Only the selection moves to Init. The gain stays at 55 or 66, and the modified mark
        // stays as it was before the delete.
        EXPECT_EQ (plain (processor(), "gain"), markBefore ? 66.0f : 55.0f);
        EXPECT_EQ (bar().isShownModified(), markBefore);
    }

    // With a factory preset current there is nothing to delete.
    bar().handleMenuResult (velmora::PresetBar::deleteItemId);
    EXPECT_EQ (currentName (processor()), "Init");
}

TEST_F (PresetMenu, AHugeCatalogueNeverTurnsAPresetItemIntoAnAction)
{
    // 31 factory entries and 9975 files: indices 10000..10005 would get IDs
    // 10001..10006 if item IDs were simply index + 1.
    ASSERT_TRUE (presetFolder().createDirectory());
    for (int i = 0; i < 9975; ++i)
    {
        // Padding to five digits makes text order agree with number order, from P00000 to P09974.
        const auto name = "P" + juce::String (i).paddedLeft ('0', 5);
        presetFolder().getChildFile (name + ".velmora").replaceWithText ("<QuillbrookPreset name=\"" + name + "\"><PARAM id=\"gain\" value=\"" + juce::String (i % 100) + "\"/></QuillbrookPreset>");
    }

    auto& manager = processor().presetManager;
    // 31 factory entries plus 9975 files make 10006, so the last valid index is 10005.
    ASSERT_EQ (manager.getEntries().size(), 10006u);
    ASSERT_TRUE (manager.load (10005)); // the last one: a user preset, so Delete is offered

    std::vector<std::pair<int, juce::String>> ids;
    collectIds (bar().buildMenu(), ids);

    std::set<int> seen;
    for (const auto& [id, text] : ids)
    {
        // insert() returns false in its second member when the ID was already there, which exposes
        // two items sharing one ID.
        EXPECT_TRUE (seen.insert (id).second) << "ID " << id << " twice";
        // The range test relies on the action IDs being contiguous, 10001 to 10003. Comparing it
        // with the text catches both a preset holding an action ID and an action holding some
        // other ID.
        const auto isAction = id >= velmora::PresetBar::saveAsItemId && id <= velmora::PresetBar::showFolderItemId;
        const auto isActionText = text == saveAs || text.startsWith ("Delete \"") || text == "Show Preset Folder";
        EXPECT_EQ (isAction, isActionText) << id << " " << text;
    }
    // The three extra items are Save As, Delete and Show Preset Folder.
    EXPECT_EQ (ids.size(), 10006u + 3u);

    // Each preset item loads its own entry, on both sides of the action IDs.
    for (const int index : { 9998, 9999, 10000, 10001, 10002, 10004 })
    {
        const auto id = velmora::PresetBar::itemIdForIndex (index);
        // The menu must pair this ID with this entry's name; the handler is then given the same ID
        // and must select the same index. Index 10000 is the first for which index + 1 would
        // collide with Save As.
        EXPECT_TRUE (std::find (ids.begin(), ids.end(), std::make_pair (id, manager.getEntries()[(size_t)index].name)) != ids.end()) << index;
        bar().handleMenuResult (id);
        EXPECT_EQ (manager.getCurrentIndex(), index);
    }

    // And the actions stay actions.
    ASSERT_TRUE (manager.load (10005));
    // Copied before the delete, because index 10005 is out of range once the catalogue has shrunk
    // to 10005 entries.
    const auto lastFile = manager.getEntries()[10005].file;
    bar().handleMenuResult (velmora::PresetBar::saveAsItemId);
    EXPECT_NE (openAlert(), nullptr);
    EXPECT_EQ (manager.getCurrentIndex(), 10005);
    closeAllModals();

    bar().handleMenuResult (velmora::PresetBar::deleteItemId);
    EXPECT_FALSE (lastFile.exists());
    EXPECT_EQ (manager.getEntries().size(), 10005u);
    EXPECT_EQ (currentName (processor()), "Init");
}

TEST_F (PresetMenu, DeletingTheBarWhileItsMenuIsOpenIsSafe)
{
    // Checked before the message loop runs: on a display shared with other
    // tests another window may take the focus, and the menu then closes itself.
    showInWindow (bar());
    bar().showMenu();
    ASSERT_NE (openMenu(), nullptr);

    // Destroys the strip, and the bar with it, while the menu is still open. The processor is used
    // again below, so it has to outlive the strip.
    strip.reset();
    EXPECT_TRUE (pumpUntil ([]
                            { return openMenu() == nullptr; }))
        << "the menu goes with the bar";
    EXPECT_EQ (currentName (processor()), "Init");
}

TEST_F (PresetMenu, AnEmptyCatalogueLeavesEveryActionHarmless)
{
    // A manager with no factory list and no folder lists nothing at all.
    velmora::PresetManager empty (processor().parameters, {}, "Nothing Here", ".velmora", {});
    ASSERT_TRUE (empty.getEntries().empty());
    // Declared after the manager it works on, so it is destroyed first.
    velmora::PresetBar b (empty);

    // Stepping has no neighbour to go to here; wrapping the index by the number of entries would
    // divide by zero.
    for (const auto zone : { b.getPreviousArea(), b.getNextArea() })
        click (b, zone.getCentre().toFloat());

    // Written out in full because factoryPart() always adds Init and the categories, none of which
    // exist in this catalogue.
    const juce::StringArray expected { "header FACTORY", "---", "header USER", "item -1 No user presets yet disabled", "---",
                                       "item 10001 " + saveAs, "item 10003 Show Preset Folder" };
    EXPECT_EQ (describe (b.buildMenu()), expected);

    // ID 1 stands for index 0, which does not exist here, and Delete has no current preset to act
    // on.
    for (const int id : { 1, (int)velmora::PresetBar::deleteItemId })
        b.handleMenuResult (id);
    b.showSaveDialog();
    ASSERT_NE (openAlert(), nullptr);
    EXPECT_EQ (openAlert()->getTextEditor ("name")->getText(), "");
    EXPECT_EQ (b.getShownName(), "");
}

TEST_F (PresetMenu, PastTheLimitUserPresetsGoInLetterSubMenusOfAtMostFortyEach)
{
    struct Case
    {
        int count;
        // A pointer to the first of several name starts. It carries no length, so startCount goes
        // with it.
        const char* const* starts; // names begin with these in turn
        int startCount;
        bool grouped;
    };
    const char* const oneLetter[] = { "Take" };
    const char* const mixed[] = { "Air", "bass", "Vox", "7th Heaven", "Élan" };
    // The first two cases sit on either side of the inline limit. With 300 mixed names each start
    // gets 60, more than one list may hold, and 2000 under one letter need 50 ranges of forty.
    const Case cases[] = {
        { velmora::PresetBar::maxInlineUserPresets, oneLetter, 1, false },
        { velmora::PresetBar::maxInlineUserPresets + 1, oneLetter, 1, true },
        { 300, mixed, 5, true },
        { 2000, oneLetter, 1, true },
    };

    auto& manager = processor().presetManager;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.count) + " presets starting " + c.starts[0]);
        // Clears the files of the previous case, which would otherwise add to the count checked
        // below.
        presetFolder().deleteRecursively();
        for (int i = 0; i < c.count; ++i)
        {
            const auto name = juce::String (c.starts[i % c.startCount]) + " " + juce::String (i).paddedLeft ('0', 4);
            writePreset ("p" + juce::String (i) + ".velmora", "<QuillbrookPreset name=\"" + name + "\"/>");
        }
        // The files were written behind the manager's back, so it has to read the folder again
        // before its entries can be used.
        manager.refresh();
        ASSERT_EQ (static_cast<int> (manager.getEntries().size()), 31 + c.count);
        // Picks a user preset from the middle, for example index 181 of the 300 case, so that one
        // group should be ticked and the others not.
        ASSERT_TRUE (manager.load (31 + c.count / 2));

        const auto menu = bar().buildMenu();

        // The user section: what follows the "USER" header, up to the next separator.
        std::vector<juce::PopupMenu::Item> userSection;
        bool inUser = false;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                inUser = item.text == "USER";
            else if (item.isSeparator)
                inUser = false;
            else if (inUser)
                userSection.push_back (item);
        }

        // Every user preset exactly once, wherever it sits, and no list of presets longer
        // than the limit (a letter's list of ranges may be, past 1600 presets in it).
        std::map<int, int> seen;
        // A std::function, because the lambda calls itself through the captured name.
        std::function<void (const juce::PopupMenu&)> walk = [&] (const juce::PopupMenu& m)
        {
            // Counts the presets directly in this menu. Those in nested menus are counted by their
            // own call, so a list of ranges is not held to the limit.
            int presets = 0;
            for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            {
                if (it.getItem().subMenu != nullptr)
                    walk (*it.getItem().subMenu);
                else
                {
                    ++seen[it.getItem().itemID];
                    ++presets;
                }
            }
            EXPECT_LE (presets, velmora::PresetBar::maxItemsPerSubMenu);
        };

        for (const auto& item : userSection)
        {
            if (item.subMenu != nullptr)
            {
                EXPECT_TRUE (c.grouped);
                EXPECT_EQ (item.text.length(), 1) << item.text;
                // Called on the spot. It searches the whole group, nested ranges included, so the
                // letter's tick must agree with where the current preset sits.
                const auto holdsCurrent = [&]
                {
                    std::vector<std::pair<int, juce::String>> ids;
                    collectIds (*item.subMenu, ids);
                    for (const auto& [id, text] : ids)
                        if (id == velmora::PresetBar::itemIdForIndex (manager.getCurrentIndex()))
                            return true;
                    return false;
                }();
                EXPECT_EQ (item.isTicked, holdsCurrent) << item.text;
                walk (*item.subMenu);
            }
            else
            {
                EXPECT_FALSE (c.grouped) << item.text;
                ++seen[item.itemID];
            }
        }

        // Has to come before the loop, because seen[...] inserts a zero for a missing ID and would
        // change the size. Together the two checks rule out missing, repeated and foreign IDs.
        EXPECT_EQ (static_cast<int> (seen.size()), c.count);
        for (int i = 31; i < 31 + c.count; ++i)
            EXPECT_EQ (seen[velmora::PresetBar::itemIdForIndex (i)], 1) << manager.getEntries()[(size_t)i].name;
        if (c.grouped)
        {
            // Leaves room for 26 letters and one further group.
            EXPECT_LE (userSection.size(), 27u) << "letters only";
        }
    }
}
