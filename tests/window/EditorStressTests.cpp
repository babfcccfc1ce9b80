#include "tests/host/HostedAudio.h"
#include "tests/support/TemporaryHome.h"
#include "tests/window/HostedEditor.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wextra-semi", "-Wsign-conversion", "-Wcast-align")
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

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

    // Until a count reads the same for a quarter of a second; false if it never settles.
    static bool waitUntilSteady (const std::function<int()> count, int& steady, int limitMilliseconds = 10000)
    {
        auto since = juce::Time::getMillisecondCounter();
        steady = count();
        return waitUntil ([&]
                          {
                              const auto now = count();
                              if (now != steady)
                              {
                                  steady = now;
                                  since = juce::Time::getMillisecondCounter();
                              }
                              return juce::Time::getMillisecondCounter() - since >= 250; },
                          limitMilliseconds);
    }

    velmora::test::TemporaryHome temporaryHome;
    juce::Random random { 0xed17 };
};

TEST_F (HostedEditorStress, OpenedAndClosedEightyTimesWhileAudioRunsLeavesNoEditorBehind)
{
    // What the host would save, apart from the scale a resize stores: opening and closing
    // changes no parameter and no preset.
    const auto savedApartFromScale = [this]
    {
        auto tree = pluginState();
        if (tree == nullptr)
            return juce::String();
        tree->removeAttribute ("uiScale");
        return tree->toString (juce::XmlElement::TextFormat().singleLine());
    };
    const auto before = savedApartFromScale();
    ASSERT_TRUE (before.isNotEmpty());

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
            // The X server takes a closed window away in its own time: the count is taken
            // once it has stopped changing, and later ones wait for it.
            if (cycle == 7)
            {
                ASSERT_TRUE (waitUntilSteady ([display]
                                              { return topLevelWindows (display); },
                                              windowsAtRest));
                heapAtRest = heapInUse();
            }
            if (cycle > 7)
            {
                const auto back = waitUntil ([display, windowsAtRest]
                                             { return topLevelWindows (display) == windowsAtRest; });
                ASSERT_TRUE (back) << "after closing editor " << cycle << ": " << topLevelWindows (display) << " windows, " << windowsAtRest << " at rest";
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
    EXPECT_EQ (savedApartFromScale(), before);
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

namespace
{
    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
    {
        struct ComponentOf final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override
            {
                found = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
            }

            Steinberg::Vst::IComponent* found = nullptr;
        } visitor;
        instance.getExtensions (visitor);
        return visitor.found;
    }

    juce::MemoryBlock componentState (Steinberg::Vst::IComponent& component)
    {
        Steinberg::IPtr<Steinberg::MemoryStream> stream (new Steinberg::MemoryStream(), false);
        if (component.getState (stream) != Steinberg::kResultOk)
            return {};
        return { stream->getData(), static_cast<size_t> (stream->getSize()) };
    }

    bool setComponentState (Steinberg::Vst::IComponent& component, const juce::MemoryBlock& block)
    {
        Steinberg::IPtr<Steinberg::MemoryStream> stream (new Steinberg::MemoryStream (const_cast<void*> (block.getData()), static_cast<Steinberg::TSize> (block.getSize())), false);
        return component.setState (stream) == Steinberg::kResultOk;
    }
} // namespace

// The framework's message thread is one for the whole module, made the host's UI thread
// by whichever editor attached first. A host thread restoring either instance, the one
// whose editor is open or the other, holds that thread still while it works on the tree.
TEST_F (HostedEditorStress, TwoInstancesRestoredFromAHostThreadWhileOneShowsItsEditor)
{
    juce::String error;
    auto second = velmora::host::PluginLoader::load (juce::File (VELMORA_TEST_PLUGIN), 48000.0, 1024, error);
    ASSERT_NE (second, nullptr) << error;
    second->prepareToPlay (48000.0, 1024);

    auto* first = componentOf (*plugin);
    auto* other = componentOf (*second);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (other, nullptr);

    // Blocks naming factory programs and the two user presets, so restores read the folder.
    std::vector<juce::MemoryBlock> blocks;
    for (int program = 0; program < plugin->getNumPrograms(); program += 6)
    {
        plugin->setCurrentProgram (program);
        blocks.push_back (componentState (*first));
    }
    for (const auto* name : { "Night Drive", "Room Tamer" })
    {
        auto tree = juce::AudioProcessor::getXmlFromBinary (blocks.front().getData(), static_cast<int> (blocks.front().getSize()));
        ASSERT_NE (tree, nullptr);
        tree->setAttribute ("presetName", name);
        tree->setAttribute ("presetIsUser", 1);
        blocks.emplace_back();
        juce::AudioProcessor::copyXmlToBinary (*tree, blocks.back());
    }

    open();
    ASSERT_NE (editor, nullptr);

    const auto rounds = sanitized ? 60 : 200;
    std::atomic<int> restored { 0 }, refused { 0 };
    std::atomic<bool> finished { false };
    velmora::test::OutputCheck firstCheck, otherCheck;

    {
        velmora::test::AudioThread audio (*plugin, 31), otherAudio (*second, 32);

        std::thread host ([&]
                          {
                              juce::Random r (77);
                              for (int i = 0; i < rounds; ++i)
                              {
                                  const auto& block = blocks[static_cast<size_t> (r.nextInt (static_cast<int> (blocks.size())))];
                                  if (setComponentState (i % 2 == 0 ? *first : *other, block))
                                      ++restored;
                                  else
                                      ++refused;
                              }
                              finished = true; });

        // Meanwhile this thread is the host's UI thread: it runs the editor, its timers and
        // the framework's own, and moves a parameter now and then.
        const auto done = waitUntil ([&]
                                     {
                                         parameter ("gain").setValueNotifyingHost (random.nextFloat());
                                         return finished.load(); },
                                     120000);
        host.join();
        ASSERT_TRUE (done) << "the restores did not finish";

        audio.stop();
        otherAudio.stop();
        firstCheck = audio.check;
        otherCheck = otherAudio.check;
    }

    EXPECT_EQ (restored.load(), rounds);
    EXPECT_EQ (refused.load(), 0);
    EXPECT_TRUE (firstCheck.firstFault.isEmpty()) << firstCheck.firstFault;
    EXPECT_TRUE (otherCheck.firstFault.isEmpty()) << otherCheck.firstFault;

    // Each instance still takes a state from the host thread and hands the same back.
    for (auto* component : { first, other })
    {
        // The hold waits for this thread, so it keeps running its messages meanwhile.
        std::atomic<bool> set { false }, accepted { false };
        std::thread hostThread ([&]
                                { accepted = setComponentState (*component, blocks.back()); set = true; });
        EXPECT_TRUE (waitUntil ([&]
                                { return set.load(); },
                                30000));
        hostThread.join();
        EXPECT_TRUE (accepted.load());
        const auto back = juce::AudioProcessor::getXmlFromBinary (componentState (*component).getData(), static_cast<int> (componentState (*component).getSize()));
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->getStringAttribute ("presetName"), "Room Tamer");
    }

    close();
    second.reset();
    std::printf ("[ figures  ] %d restores from a host thread into two instances, one editor open\n", restored.load());
}
