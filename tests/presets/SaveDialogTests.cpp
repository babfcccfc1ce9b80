/*
 * Opens the preset bar's save dialog, fills it in and presses its buttons, then checks the files,
 * the name the bar shows and the alerts that follow. Clicks are handled asynchronously, so the
 * helpers pump the message loop until the window is gone, and a reference to a dialog must not be
 * used after that. The failure cases rely on a cap on file size or on a plain file in the folder's
 * place.
 */
#include "tests/presets/StripFixture.h"

#include <csignal>
#include <sys/resource.h>

namespace
{
    // Caps the size of any file this process writes, as on a disk that fills up.
    class FileSizeCap
    {
    public:
        explicit FileSizeCap (rlim_t bytes)
        {
            // Past the limit the kernel sends SIGXFSZ, which ends the process by default; ignored,
            // it lets the write fail with an error the save can report.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            getrlimit (RLIMIT_FSIZE, &previous);
            auto capped = previous;
            capped.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &capped);
        }

        ~FileSizeCap()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };
} // namespace

class SaveDialog : public StripFixture
{
protected:
    juce::AlertWindow& openDialog()
    {
        bar().showSaveDialog();
        auto* dialog = openAlert();
        // Throwing ends the test at once, since there is no reference to return for a missing or
        // different window.
        if (dialog == nullptr || dialog->getName() != "Save Preset")
            throw std::runtime_error ("no save dialog");
        return *dialog;
    }

    juce::String nameInDialog (juce::AlertWindow& dialog)
    {
        auto* box = dialog.getTextEditor ("name");
        return box != nullptr ? box->getText() : "<no text box>";
    }

    // The click arrives asynchronously; the bar deletes the dialog once done.
    void waitUntilClosed (juce::AlertWindow& dialog)
    {
        // Turns null when the dialog is deleted, so the wait never touches a dead window.
        juce::Component::SafePointer<juce::AlertWindow> open (&dialog);
        EXPECT_TRUE (pumpUntil ([&open]
                                { return open == nullptr; }));
    }

    // Types the name and presses the button, the way the user does.
    void answer (juce::AlertWindow& dialog, const juce::String& name, const juce::String& button)
    {
        dialog.getTextEditor ("name")->setText (name);
        dialog.triggerButtonClick (button);
        // Returns with the dialog deleted; callers must not use their reference again.
        waitUntilClosed (dialog);
    }
};

TEST_F (SaveDialog, OffersTheCurrentUserPresetsNameAndNothingForAFactoryOne)
{
    auto& manager = processor().presetManager;
    ASSERT_TRUE (manager.saveUser ("My Vocal"));

    struct Case
    {
        int index;
        const char* prefill;
    };
    // Index 31 is the first place after the 31 built-in presets, so it holds My Vocal; 0 and 12
    // are built-in and give an empty box.
    const Case cases[] = { { 31, "My Vocal" }, { 0, "" }, { 12, "" } };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (manager.load (c.index));
        auto& dialog = openDialog();
        EXPECT_EQ (nameInDialog (dialog), c.prefill);
        // The caret sits behind the offered name, at 8 for My Vocal and at 0 for an empty box.
        EXPECT_EQ (dialog.getTextEditor ("name")->getCaretPosition(), juce::String (c.prefill).length());
        EXPECT_EQ (dialog.getNumButtons(), 2);
        closeAllModals();
        EXPECT_EQ (openAlert(), nullptr);
    }
}

TEST_F (SaveDialog, SaveWithANameSavesAndCancelDoesNothing)
{
    struct Case
    {
        const char* typed;
        const char* button;
        bool saved;
    };
    // Both cases run on one bar. Cancel goes first, while the folder has no preset, so the shown
    // name is still Init; the spaces around the second name must be trimmed away before the file
    // is named.
    const Case cases[] = {
        { "Quiet", "Cancel", false },
        { "  My Vocal  ", "Save", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("'") + c.typed + "' " + c.button);
        answer (openDialog(), c.typed, c.button);

        EXPECT_EQ (openAlert(), nullptr) << "the dialog is closed";
        EXPECT_EQ (presetFolder().getChildFile ("My Vocal.velmora").existsAsFile(), c.saved);
        EXPECT_EQ (bar().getShownName(), c.saved ? "My Vocal" : "Init");
    }

    EXPECT_EQ (folderContents (presetFolder()), "My Vocal.velmora");
}

TEST_F (SaveDialog, SaveWithABlankNameKeepsTheDialogOpenAndSaysWhy)
{
    for (const auto* blank : { "", "   " })
    {
        SCOPED_TRACE (juce::String ("'") + blank + "'");
        auto& dialog = openDialog();
        // Lets the polling below notice a dialog that closed, instead of reading through a
        // dangling reference.
        const juce::Component::SafePointer<juce::AlertWindow> open (&dialog);
        dialog.getTextEditor ("name")->setText (blank);
        dialog.triggerButtonClick ("Save");

        // The message comes to say what is missing, and the box keeps the keyboard.
        const auto message = [&open]
        {
            juce::String text;
            if (open != nullptr)
                for (auto* child : open->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        text << label->getText();
            return text;
        };
        EXPECT_TRUE (pumpUntil ([&message]
                                { return message().contains ("Type a name"); },
                                1000))
            << message();
        ASSERT_EQ (openAlert(), &dialog) << "still open";
        // Test processes share this X server, and another one's window may hold the keyboard;
        // the box is then checked once the dialog's window has it (the window suites, each
        // with a server of its own, check typing into it).
        auto* box = dialog.getTextEditor ("name");
        const bool focused = pumpUntil ([box]
                                        { return box->hasKeyboardFocus (false); },
                                        2000);
        // With the window focused, the box must have the focus too, and a wait that ran out then
        // counts as a failure. Only a window without the keyboard skips the check.
        if (auto* peer = dialog.getPeer(); focused || (peer != nullptr && peer->isFocused()))
        {
            EXPECT_TRUE (box->hasKeyboardFocus (false));
        }
        else
        {
            std::printf ("[ note     ] another window holds the keyboard; the box's focus was not checked\n");
        }
        EXPECT_FALSE (presetFolder().exists()) << "nothing saved";

        // Typed afterwards, a name saves as usual.
        answer (dialog, "Late Name", "Save");
        EXPECT_TRUE (presetFolder().getChildFile ("Late Name.velmora").existsAsFile());
        // The next round again expects no folder, and the refresh drops the deleted preset from
        // the list.
        presetFolder().deleteRecursively();
        processor().presetManager.refresh();
    }
}

TEST_F (SaveDialog, AFailedSaveLeavesTheFilesAndTellsTheUser)
{
    auto& manager = processor().presetManager;
    setPlain (processor(), "gain", 55.0f);
    ASSERT_TRUE (manager.saveUser ("Keep"));
    const auto keep = presetFolder().getChildFile ("Keep.velmora");
    const auto firstVersion = keep.loadFileAsString();
    setPlain (processor(), "gain", 77.0f);

    {
        auto& dialog = openDialog();
        dialog.getTextEditor ("name")->setText ("Keep");
        // The save runs from the asynchronous callback, so the cap has to stay in force until the
        // dialog has closed; it ends with this block, before the files are read.
        const FileSizeCap cap (64); // the new file is longer than this
        dialog.triggerButtonClick ("Save");
        waitUntilClosed (dialog);
    }

    EXPECT_EQ (keep.loadFileAsString(), firstVersion);
    EXPECT_EQ (folderContents (presetFolder()), "Keep.velmora") << "no partial copy is left";

    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr) << "the user is told";
    EXPECT_EQ (alert->getName(), "Preset Not Saved");
    EXPECT_EQ (alert->getNumButtons(), 1);
    // The live gain is 77 while the stored version holds 55; taking the failed save as the new
    // reference would clear the mark.
    EXPECT_TRUE (bar().isShownModified()) << "still compared against what is on disk";

    alert->triggerButtonClick ("OK");
    pumpUntil ([]
               { return openAlert() == nullptr; });
    EXPECT_EQ (openAlert(), nullptr);
}

TEST_F (SaveDialog, AFolderThatCannotBeCreatedIsReportedAndNothingIsWritten)
{
    // A plain file where the preset folder should be.
    ASSERT_TRUE (presetFolder().getParentDirectory().createDirectory());
    // Creating the folder fails because a file already has its name; the parent exists, so that is
    // the only obstacle.
    ASSERT_TRUE (presetFolder().replaceWithText ("not a folder"));

    answer (openDialog(), "Anything", "Save");

    EXPECT_EQ (presetFolder().loadFileAsString(), "not a folder");
    ASSERT_NE (openAlert(), nullptr);
    EXPECT_EQ (processor().presetManager.getEntries().size(), 31u);
    EXPECT_EQ (bar().getShownName(), "Init");
}

TEST_F (SaveDialog, DeletingTheBarWhileADialogIsOpenIsSafe)
{
    openDialog();
    strip.reset();
    // Gives a pending dialog callback time to arrive after the bar is gone, where a stale pointer
    // to it would show.
    pump (50);
    EXPECT_EQ (openAlert(), nullptr) << "the dialog goes with the bar";
    EXPECT_FALSE (presetFolder().exists());

    // The same with the failure alert up.
    ASSERT_TRUE (presetFolder().getParentDirectory().createDirectory());
    ASSERT_TRUE (presetFolder().replaceWithText ("not a folder"));
    answer (openDialog(), "Anything", "Save");
    // The save dialog is gone by now, so this alert is the one that reports the failure.
    ASSERT_NE (openAlert(), nullptr);
    strip.reset();
    pump (50);
    EXPECT_EQ (openAlert(), nullptr);
}

TEST_F (SaveDialog, OpeningItAgainReplacesTheOpenDialog)
{
    openDialog();
    auto& second = openDialog();
    pump (200); // the first one's callback arrives now, and must not close the second
    ASSERT_EQ (openAlert(), &second);
    answer (second, "Second", "Save");
    EXPECT_TRUE (presetFolder().getChildFile ("Second.velmora").existsAsFile());
}
