#include "tests/presets/PresetFixture.h"

#include <cstdlib>
#include <functional>

// A new instance beside a preset folder the module has not read yet reads it on a
// thread of its own. Whatever is asked of it first, the answer holds every preset,
// as if the folder had been read before the instance was made.
namespace
{
    constexpr int presetCount = 1500; // enough to still be reading when the first request comes

    juce::String presetText (int i)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QuillbrookPreset plugin=\"Velmora\" name=\"Shown " + juce::String (i)
             + "\" version=\"1\">\r\n  <PARAM id=\"gain\" value=\"" + juce::String (i % 100) + ".0\"/>\r\n</QuillbrookPreset>\r\n";
    }

    juce::MemoryBlock blockNaming (const juce::String& name)
    {
        juce::XmlElement root ("Parameters");
        root.setAttribute ("presetName", name);
        root.setAttribute ("presetIsUser", 1);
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
