#include "tests/host/HostedAudio.h"
#include "tests/support/TemporaryHome.h"
#include "tests/window/HostedEditor.h"

#include <X11/Xlib.h>
#include <malloc.h>

#include <atomic>
#include <thread>

// The editor opened and closed in a real window while a host's audio thread processes, alone
// and together with program changes, state restores and parameter changes from another
// thread. The sound stays clean throughout and every closed editor is gone.
namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool sanitized = true; // slower, and its allocator keeps its own books
#else
    constexpr bool sanitized = false;
#endif

    size_t heapInUse()
    {
        return mallinfo2().uordblks;
    }

    // Top-level windows on this test's own X server, through a connection of the test's own
    // (opened once: each new connection leaves a little of Xlib behind).
    int topLevelWindows (Display* display)
    {
        if (display == nullptr)
            return -1;

        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count);
        if (children != nullptr)
            XFree (children);
        return static_cast<int> (count);
    }

    // The plug-in's own tree, as text, inside a state JUCE's host keeps.
    juce::String pluginTreeOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        if (auto tree = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize())))
            return tree->toString (juce::XmlElement::TextFormat().singleLine());
        return {};
    }
} // namespace

class HostedEditorStress : public HostedEditor
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (temporaryHome.enter ("velmora-editor-stress-home"));

        // Two user presets, so restores that name them read the folder again.
        const auto folder = temporaryHome.folder.getChildFile (".config/Quillbrook/Velmora/Presets");
        ASSERT_TRUE (folder.createDirectory());
        for (const auto* name : { "Night Drive", "Room Tamer" })
            ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".velmora")
                             .replaceWithText ("<QuillbrookPreset plugin=\"Velmora\" name=\"" + juce::String (name) + "\" version=\"1\"><PARAM id=\"gain\" value=\"61.0\"/><PARAM id=\"peak\" value=\"33.0\"/>"
                                                                                                                      "<PARAM id=\"limit\" value=\"1.0\"/></QuillbrookPreset>"));

        HostedEditor::SetUp();
        plugin->prepareToPlay (48000.0, 1024);
    }

    void TearDown() override
    {
        HostedEditor::TearDown();
        temporaryHome.leave();
    }

    void openAt (int x)
    {
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (x, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    velmora::test::TemporaryHome temporaryHome;
    juce::Random random { 0xed17 };
};

TEST_F (HostedEditorStress, OpenedAndClosedEightyTimesWhileAudioRunsLeavesNoEditorBehind)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    int windowsAtRest = 0;
    size_t heapAtRest = 0;
    velmora::test::OutputCheck check;
    int blocks = 0;

    {
        velmora::test::AudioThread audio (*plugin, 21);

        for (int cycle = 0; cycle < 80; ++cycle)
        {
            openAt (random.nextInt (200));

            // Shown for a moment or long enough for the display timer to run; now and then
            // the host resizes the window while it is up.
            pump (cycle % 8 == 0 ? 150 : random.nextInt (40));
            if (cycle % 5 == 2)
            {
                editor->setSize (editor->getWidth() * 3 / 4, editor->getHeight() * 3 / 4);
                pump (20);
            }

            close();

            // After a few cycles everything made once for good (fonts, images, caches) exists.
            if (cycle == 7)
            {
                windowsAtRest = topLevelWindows (display);
                heapAtRest = heapInUse();
            }
            if (cycle > 7)
            {
                ASSERT_EQ (topLevelWindows (display), windowsAtRest) << "after closing editor " << cycle;
            }
        }

        audio.stop();
        check = audio.check;
        blocks = audio.blocksDone.load();
    }

    XCloseDisplay (display);
    EXPECT_GT (blocks, 100);
    EXPECT_TRUE (check.firstFault.isEmpty()) << check.firstFault;

    // An editor left alive holds its controls, strip and images: tens of kilobytes each.
    const auto grown = static_cast<long> (heapInUse()) - static_cast<long> (heapAtRest);
    std::printf ("[ figures  ] %d blocks checked; heap grew by %ld bytes over 72 open/close cycles\n", check.blocks, grown);
    if (! sanitized)
    {
        EXPECT_LT (grown, 72 * 2048) << "bytes";
    }
}

TEST_F (HostedEditorStress, EditorProgramsRestoresAndParametersAllMoveWhileAudioRuns)
{
    // States to restore: factory programs and the two user presets, switches moved.
    std::vector<juce::MemoryBlock> states;
    for (int program = 0; program < plugin->getNumPrograms(); program += 5)
    {
        plugin->setCurrentProgram (program);
        parameter ("meter").setValueNotifyingHost (static_cast<float> (program % 3) / 2.0f);
        states.push_back (hostState());
    }
    for (const auto* name : { "Night Drive", "Room Tamer" })
    {
        auto tree = pluginState();
        ASSERT_NE (tree, nullptr);
        tree->setAttribute ("presetName", name);
        tree->setAttribute ("presetIsUser", 1);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree, block);
        juce::XmlElement host ("VST3PluginState");
        host.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
        states.emplace_back();
        juce::AudioProcessor::copyXmlToBinary (host, states.back());
    }

    std::vector<juce::AudioProcessorParameter*> own;
    for (const auto* id : { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" })
        own.push_back (&parameter (id));

    velmora::test::OutputCheck check;
    int opens = 0, programs = 0, restores = 0;
    std::atomic<int> automated { 0 };

    {
        velmora::test::AudioThread audio (*plugin, 5);
        std::atomic<bool> automating { true };
        std::thread automation ([&]
                                {
                                    juce::Random r (9);
                                    while (automating)
                                    {
                                        own[static_cast<size_t> (r.nextInt (static_cast<int> (own.size())))]->setValueNotifyingHost (r.nextFloat());
                                        ++automated;
                                        std::this_thread::sleep_for (std::chrono::microseconds (200));
                                    } });

        for (int step = 0; step < (sanitized ? 120 : 240); ++step)
        {
            switch (random.nextInt (4))
            {
            case 0:
                if (editor == nullptr)
                {
                    openAt (random.nextInt (300));
                    ++opens;
                }
                else
                {
                    close();
                }
                break;
            case 1:
                plugin->setCurrentProgram (random.nextInt (plugin->getNumPrograms()));
                ++programs;
                break;
            default:
            {
                const auto& state = states[static_cast<size_t> (random.nextInt (static_cast<int> (states.size())))];
                plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                ++restores;
                break;
            }
            }

            pump (1 + random.nextInt (15));
        }

        automating = false;
        automation.join();
        close();
        audio.stop();
        check = audio.check;
    }

    EXPECT_TRUE (check.firstFault.isEmpty()) << check.firstFault;
    EXPECT_GT (check.blocks, 100);

    // Afterwards the instance works as before: what the host restores is what it reads back.
    juce::AudioBuffer<float> buffer;
    velmora::test::processOne (*plugin, buffer, 256, random, check, "after the storm"); // delivers the host's last edits
    for (const auto& state : states)
    {
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        ASSERT_FALSE (pluginTreeOf (state).isEmpty());
        EXPECT_EQ (pluginTreeOf (hostState()), pluginTreeOf (state));
    }
    EXPECT_TRUE (check.firstFault.isEmpty()) << check.firstFault;

    std::printf ("[ figures  ] %d blocks checked; %d editors opened, %d program changes, %d restores, %d parameter changes\n",
                 check.blocks, opens, programs, restores, automated.load());
}
