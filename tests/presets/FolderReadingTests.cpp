#include "tests/presets/PresetFixture.h"
#include "presets/PresetBar.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

// A new instance beside a preset folder the module has not read yet reads it on a
// thread of its own. Whatever is asked of it first, the answer holds every preset,
// as if the folder had been read before the instance was made.
namespace
{
    constexpr int presetCount = 1500; // enough to still be reading when the first request comes

    juce::String presetText (int i)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QuillbrookPreset plugin=\"Velmora\" name=\"Shown " + juce::String (i) + "\" version=\"1\">\r\n  <PARAM id=\"gain\" value=\"" + juce::String (i % 100) + ".0\"/>\r\n</QuillbrookPreset>\r\n";
    }

    juce::MemoryBlock blockNaming (const juce::String& name, bool isUser = true, double gain = -1.0)
    {
        juce::XmlElement root ("Parameters");
        root.setAttribute ("presetName", name);
        root.setAttribute ("presetIsUser", isUser ? 1 : 0);
        if (gain >= 0.0)
        {
            auto* child = root.createNewChildElement ("PARAM");
            child->setAttribute ("id", "gain");
            child->setAttribute ("value", gain);
        }
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (root, block);
        return block;
    }
} // namespace

class FolderReading : public PresetFixture
{
public:
    using PresetFixture::currentName; // for the cases' checks
    using PresetFixture::plain;
    using PresetFixture::setPlain;

protected:
    // A folder of its own for each case: the module remembers each folder it read.
    void enterHome (const juce::String& name)
    {
        const auto caseHome = home.getChildFile (name);
        ASSERT_TRUE (caseHome.createDirectory());
        ::setenv ("HOME", caseHome.getFullPathName().toRawUTF8(), 1);
        const auto folder = caseHome.getChildFile (".config/Quillbrook/Velmora/Presets");
        ASSERT_TRUE (folder.createDirectory());
        for (int i = 0; i < presetCount; ++i)
            ASSERT_TRUE (folder.getChildFile ("Take " + juce::String (i) + ".velmora").replaceWithText (presetText (i)));
    }

    void expectEveryPreset (VelmoraAudioProcessor& p)
    {
        const auto& entries = p.presetManager.getEntries();
        ASSERT_GE (entries.size(), 31u + presetCount);
        for (const int i : { 0, 10, presetCount - 1 })
            EXPECT_EQ (entries[31 + static_cast<size_t> (i)].name, "Shown " + juce::String (i)) << "natural order of the file names";
    }
};

TEST_F (FolderReading, WhateverTheFirstInstanceIsAskedFirstFindsEveryPreset)
{
    struct Case
    {
        const char* what;
        std::function<void (FolderReading&, VelmoraAudioProcessor&)> askAndCheck;
    };

    const Case cases[] = {
        { "its catalogue", [] (FolderReading&, VelmoraAudioProcessor& p)
          { EXPECT_EQ (p.presetManager.getEntries().size(), 31u + presetCount); } },
        { "a restore naming a user preset", [] (FolderReading& t, VelmoraAudioProcessor& p)
          {
              const auto block = blockNaming ("Shown 700");
              p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
              EXPECT_EQ (p.presetManager.getCurrentIndex(), 31 + 700);
              EXPECT_EQ (t.currentName (p), "Shown 700");
          } },
        { "a user preset's load", [] (FolderReading& t, VelmoraAudioProcessor& p)
          {
              ASSERT_TRUE (p.presetManager.load (31 + 1234));
              EXPECT_EQ (t.currentName (p), "Shown 1234");
              EXPECT_EQ (t.plain (p, "gain"), 34.0f);
          } },
        { "the host's program, then a program change", [] (FolderReading& t, VelmoraAudioProcessor& p)
          {
              EXPECT_EQ (p.getCurrentProgram(), 0);
              p.setCurrentProgram (2);
              EXPECT_EQ (p.getCurrentProgram(), 2);
              EXPECT_EQ (p.presetManager.getCurrentIndex(), 2) << "the factory preset stays selected once the user presets join";
              EXPECT_EQ (t.currentName (p), p.getProgramName (2));
          } },
        { "a save", [] (FolderReading& t, VelmoraAudioProcessor& p)
          {
              ASSERT_TRUE (p.presetManager.saveUser ("Zz Saved"));
              EXPECT_EQ (t.currentName (p), "Zz Saved");
              EXPECT_EQ (p.presetManager.getEntries().size(), 31u + presetCount + 1);
          } },
        { "a file written while it reads", [] (FolderReading&, VelmoraAudioProcessor& p)
          {
              ASSERT_TRUE (p.presetManager.getPresetFolder().getChildFile ("ZZ Late.velmora").replaceWithText ("<QuillbrookPreset name=\"Late\"/>"));
              const auto& entries = p.presetManager.getEntries();
              ASSERT_EQ (entries.size(), 31u + presetCount + 1);
              EXPECT_EQ (entries.back().name, "Late");
          } },
    };

    int caseNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        enterHome ("case " + juce::String (caseNumber++));
        auto p = makeProcessor();
        c.askAndCheck (*this, *p);
        expectEveryPreset (*p);
    }
}

TEST_F (FolderReading, AnInstanceGoneBeforeItsReadingEndsLeavesTheFolderToTheNext)
{
    enterHome ("gone");
    for (int i = 0; i < 3; ++i)
        makeProcessor().reset(); // made and gone at once, as a host's scan does

    auto p = makeProcessor();
    expectEveryPreset (*p);
    ASSERT_TRUE (p->presetManager.load (31 + 99));
    EXPECT_EQ (plain (*p, "gain"), 99.0f);
}

namespace
{
    // Holds a new instance's reading of the folder until released, or for ten seconds.
    struct HeldReading
    {
        HeldReading()
        {
            velmora::PresetManager::beforeFolderReading = [this]
            {
                started.signal();
                release.wait (10000);
            };
        }

        // After the instance, whose going joins the reading.
        ~HeldReading()
        {
            velmora::PresetManager::beforeFolderReading = nullptr;
        }

        juce::WaitableEvent started, release { true };
    };
} // namespace

// A host opening a project makes the instance and restores the project's state at once.
// The values come from the block without the folder; the preset it names is selected
// once the reading has ended, by whatever asks for the catalogue first.
TEST_F (FolderReading, ARestoreJustAfterTheFirstConstructionDoesNotWaitForTheReading)
{
    struct Case
    {
        const char* what;
        const char* name;
        bool isUser;
        bool fromHostThread; // not the message thread: the restore holds it
        std::function<void (FolderReading&, VelmoraAudioProcessor&)> whileReading;
        int expectedIndex;
        bool expectedModified;
    };

    const Case cases[] = {
        { "a user preset", "Shown 700", true, false, nullptr, 31 + 700, false },
        { "a user preset, from a host thread", "Shown 700", true, true, nullptr, 31 + 700, false },
        { "a user preset, then a knob moved", "Shown 700", true, false, [] (FolderReading& t, VelmoraAudioProcessor& p)
          { t.setPlain (p, "gain", 20.0f); },
          31 + 700, true },
        { "a user preset, then a program chosen", "Shown 700", true, false, [] (FolderReading&, VelmoraAudioProcessor& p)
          { p.setCurrentProgram (2); },
          2, false },
        { "a user preset the folder lacks", "Missing", true, false, nullptr, 0, false },
        { "a factory preset", "Bass Glue", false, false, nullptr, 7, false },
    };

    int caseNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        enterHome ("held " + juce::String (caseNumber++));
        HeldReading held;
        auto p = makeProcessor();
        ASSERT_TRUE (held.started.wait (10000));

        const auto block = blockNaming (c.name, c.isUser, 63.0);
        if (c.fromHostThread)
        {
            auto restored = std::make_shared<std::atomic<bool>> (false);
            std::thread host ([plugin = p.get(), block, restored]
                              {
                                  plugin->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
                                  *restored = true; });
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (! *restored && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            if (! *restored)
            {
                host.detach();
                p.release(); // still in use there
                FAIL() << "the restore from a host thread did not finish within 20 s";
            }
            host.join();
        }
        else
        {
            p->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        }

        EXPECT_FALSE (p->presetManager.isCatalogueComplete()) << "the restore waited for the reading";
        EXPECT_EQ (plain (*p, "gain"), 63.0f);
        EXPECT_FALSE (p->presetManager.isModified());
        EXPECT_EQ (p->getCurrentProgram(), c.isUser ? 0 : c.expectedIndex);

        if (c.whileReading)
            c.whileReading (*this, *p);

        EXPECT_FALSE (p->presetManager.isCatalogueComplete());

        held.release.signal();
        EXPECT_EQ (p->presetManager.getCurrentIndex(), c.expectedIndex) << "asked for, once the reading has ended";
        EXPECT_TRUE (p->presetManager.isCatalogueComplete());
        EXPECT_EQ (currentName (*p), c.expectedIndex < 31 ? p->getProgramName (c.expectedIndex) : juce::String (c.name));
        EXPECT_EQ (p->presetManager.isModified(), c.expectedModified);
        expectEveryPreset (*p);
    }
}

// An editor opened while the reading goes on: the strip neither waits for the reading when
// it is made nor on its timer, and shows the selection once the reading has ended.
TEST_F (FolderReading, ThePresetStripShowsTheSelectionOnceTheReadingEndsWithoutWaitingForIt)
{
    enterHome ("held strip");
    HeldReading held;
    auto p = makeProcessor();
    ASSERT_TRUE (held.started.wait (10000));
    const auto block = blockNaming ("Shown 700");
    p->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    velmora::PresetBar strip (p->presetManager);
    strip.timerCallback();
    EXPECT_FALSE (p->presetManager.isCatalogueComplete()) << "the strip waited for the reading";

    held.release.signal();
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! p->presetManager.isCatalogueAtHand() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    strip.timerCallback();
    EXPECT_EQ (strip.getShownName(), "Shown 700");
}
