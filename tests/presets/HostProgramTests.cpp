/*
 * Checks the numbered program list a plugin host sees, which is the 31 factory presets however
 * many user presets are saved. The tests alternate between the processor's program calls and its
 * presetManager, since both act on the same current preset. User presets follow the factory ones
 * from index 31, so the manager can select them but no program number can.
 */
#include "tests/presets/PresetFixture.h"

class HostPrograms : public PresetFixture
{
};

TEST_F (HostPrograms, AreTheThirtyOneFactoryPresetsEvenWithUserPresets)
{
    auto& p = processor();
    ASSERT_TRUE (p.presetManager.saveUser ("Mine"));
    ASSERT_TRUE (p.presetManager.saveUser ("Yours"));

    ASSERT_EQ (p.getNumPrograms(), 31);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ (p.getProgramName (i), p.presetManager.getFactoryPresets()[(size_t)i].name) << i;
}

TEST_F (HostPrograms, NamesClampToTheFirstAndLastFactoryPreset)
{
    const std::pair<int, const char*> cases[] = {
        { std::numeric_limits<int>::min(), "Init" },
        { -5, "Init" },
        { -1, "Init" },
        { 0, "Init" },
        { 7, "Bass Glue" },
        { 29, "Tube Warmth Only" },
        { 30, "Fader Rider" },
        { 31, "Fader Rider" },
        { 1000, "Fader Rider" },
        { std::numeric_limits<int>::max(), "Fader Rider" },
    };

    auto& p = processor();
    for (const auto& [index, name] : cases)
        EXPECT_EQ (p.getProgramName (index), name) << index;

    p.changeProgramName (7, "Renamed");
    EXPECT_EQ (p.getProgramName (7), "Bass Glue");
}

TEST_F (HostPrograms, ProgramSevenLoadsBassGlueAndLeavesTheSwitchesAlone)
{
    auto& p = processor();
    // limit is set to 1 and must fall to 0 with the preset, while the other four must keep the
    // values given here.
    setPlain (p, "limit", 1.0f);
    setPlain (p, "meter", 2.0f);
    setPlain (p, "power", 0.0f);
    setPlain (p, "scExternal", 1.0f);
    setPlain (p, "stereoLink", 0.0f);

    p.setCurrentProgram (7);

    EXPECT_EQ (plain (p, "peak"), 50.0f);
    EXPECT_EQ (plain (p, "gain"), 58.0f);
    EXPECT_EQ (plain (p, "limit"), 0.0f);
    EXPECT_EQ (plain (p, "meter"), 2.0f);
    EXPECT_EQ (plain (p, "power"), 0.0f);
    EXPECT_EQ (plain (p, "scExternal"), 1.0f);
    EXPECT_EQ (plain (p, "stereoLink"), 0.0f);
    EXPECT_EQ (p.getCurrentProgram(), 7);
    EXPECT_EQ (currentName (p), "Bass Glue");
    EXPECT_FALSE (p.presetManager.isModified());
}

TEST_F (HostPrograms, NumbersOutsideTheListChangeNothing)
{
    auto& p = processor();
    p.setCurrentProgram (3);
    // This edit marks program 3 as modified. If a number outside the list reloaded it, gain would
    // change and the flag would clear, which the index check alone would miss.
    setPlain (p, "gain", 12.0f);
    HostNotifications log;
    p.addListener (&log);

    for (const int index : { 31, -1, 1000, std::numeric_limits<int>::min() })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 3) << index;
    }

    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (plain (p, "gain"), 12.0f);
    EXPECT_TRUE (p.presetManager.isModified());
    p.removeListener (&log);
}

TEST_F (HostPrograms, CurrentProgramIsInitWhileAUserPresetIsCurrent)
{
    auto& p = processor();
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (12);
    EXPECT_EQ (p.getCurrentProgram(), 12);

    ASSERT_TRUE (p.presetManager.saveUser ("Mine"));
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (30);
    // Index 31 is the saved "Mine", one past the last program number, so it has to be loaded
    // through the manager.
    ASSERT_TRUE (p.presetManager.load (31));
    EXPECT_EQ (p.getCurrentProgram(), 0);
}
