#include "tests/support/TemporaryHome.h"
#include "tests/window/HostedEditor.h"

// A host's own preset list shows the plug-in's programs (Ardour's preset box does).
// When the user picks a factory preset in the strip, with real clicks in the built
// bundle's window, the host's current program follows; a user preset, which is no
// host program, loads as it is and nothing reloads behind it.
class StripPrograms : public HostedEditor
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (home.enter ("velmora-strip-programs"));

        // One user preset, so stepping back from Init reaches it.
        const auto folder = home.folder.getChildFile (".config/Quillbrook/Velmora/Presets");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("Mine.velmora")
                         .replaceWithText ("<QuillbrookPreset name=\"Mine\"><PARAM id=\"gain\" value=\"55\"/><PARAM id=\"peak\" value=\"12\"/></QuillbrookPreset>"));
        HostedEditor::SetUp();
    }

    void TearDown() override
    {
        HostedEditor::TearDown();
        home.leave();
    }

    void clickStrip (juce::Point<float> at)
    {
        const auto s = static_cast<float> (editor->getWidth()) / 2054.0f;
        const auto p = (at * s).roundToInt() + editor->getScreenPosition();
        xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        pump (40);
        xdotool ({ "click", "1" });
    }

    bool waitFor (std::function<bool()> condition)
    {
        for (int i = 0; i < 200 && ! condition(); ++i)
            pump (10);
        return condition();
    }

    juce::String presetName()
    {
        auto tree = pluginState();
        return tree != nullptr ? tree->getStringAttribute ("presetName") : juce::String ("<no state>");
    }

    velmora::test::TemporaryHome home;
};

TEST_F (StripPrograms, AFactoryPresetChosenInTheStripBecomesTheHostsProgram)
{
    open();
    ASSERT_EQ (plugin->getCurrentProgram(), 0);

    const juce::Point<float> nextArrow (1244.0f, 25.0f), previousArrow (810.0f, 25.0f);
    for (int program = 1; program <= 7; ++program)
    {
        clickStrip (nextArrow);
        EXPECT_TRUE (waitFor ([&]
                              { return plugin->getCurrentProgram() == program; }))
            << "program " << plugin->getCurrentProgram() << ", wanted " << program;
    }
    EXPECT_EQ (plugin->getProgramName (plugin->getCurrentProgram()), "Bass Glue");
    EXPECT_EQ (presetName(), "Bass Glue");

    // Back to Init, then back once more, to the user preset: it loads, and stays.
    for (int i = 0; i < 8; ++i)
        clickStrip (previousArrow);
    EXPECT_TRUE (waitFor ([&]
                          { return presetName() == "Mine"; }))
        << presetName();
    pump (300);
    EXPECT_EQ (presetName(), "Mine");
    EXPECT_NEAR (parameter ("gain").getValue(), 0.55f, 1e-4f);
    EXPECT_NEAR (parameter ("peak").getValue(), 0.12f, 1e-4f);
}
