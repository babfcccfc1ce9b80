/*
 * Pins down the table that makeFactoryPresets() builds: its size, order, value layout, ranges and
 * categories. Each test builds its own table and needs no processor. Order matters because a
 * preset's position is also its program number, so moving a row changes what a host's program
 * change selects.
 */
#include "presets/FactoryPreset.h"

#include <gtest/gtest.h>

TEST (FactoryPresets, StartWithAnEmptyInitFollowedByThirtySettings)
{
    const auto presets = velmora::makeFactoryPresets();

    ASSERT_EQ (presets.size(), 31u);
    EXPECT_EQ (presets[0].name, "Init");
    EXPECT_EQ (presets[0].category, "Init");
    EXPECT_TRUE (presets[0].values.empty());
}

TEST (FactoryPresets, EverySettingHasPeakGainAndAnExactLimitFlag)
{
    const auto presets = velmora::makeFactoryPresets();
    juce::StringArray names;

    // Starts at 1 because Init holds no values.
    for (size_t i = 1; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        SCOPED_TRACE (preset.name.toStdString());
        names.addIfNotAlreadyThere (preset.name);

        // Fatal, since the checks below index the three values; HoldTheDocumentedRows also relies
        // on this order.
        ASSERT_EQ (preset.values.size(), 3u);
        EXPECT_EQ (preset.values[0].first, "peak");
        EXPECT_EQ (preset.values[1].first, "gain");
        EXPECT_EQ (preset.values[2].first, "limit");
        EXPECT_TRUE (preset.values[2].second == 0.0f || preset.values[2].second == 1.0f);

        for (const auto& [id, value] : preset.values)
        {
            // Whole numbers only: 45 passes, while 45.5 would round to 46 and fail.
            EXPECT_EQ (value, std::round (value)) << id;
            EXPECT_GE (value, 0.0f) << id;
            EXPECT_LE (value, 100.0f) << id;
        }
    }

    // Duplicates were not added, so two presets sharing a name would give 29.
    EXPECT_EQ (names.size(), 30) << "factory names are unique";
}

TEST (FactoryPresets, HoldTheDocumentedRows)
{
    struct Row
    {
        // Counted with Init at 0, so 1 is the first real setting.
        size_t position;
        const char* name;
        const char* category;
        float peak, gain, limit;
    };

    const Row rows[] = {
        { 1, "Lead Vocal Classic", "Vocals", 45, 55, 0 },
        { 3, "Vocal Upfront", "Vocals", 55, 62, 1 },
        { 7, "Bass Glue", "Bass", 50, 58, 0 },
        { 10, "Drum Room Squash", "Drums", 75, 72, 1 },
        { 20, "Brass Smooth", "Instruments", 48, 56, 1 },
        { 22, "Mix Bus Kiss", "Mix & Master", 22, 43, 0 },
        { 28, "Parallel Crush", "Character", 90, 80, 1 },
        { 29, "Tube Warmth Only", "Character", 0, 52, 0 },
        { 30, "Fader Rider", "Character", 45, 52, 0 },
    };

    const auto presets = velmora::makeFactoryPresets();

    for (const auto& row : rows)
    {
        // at() throws for a position past the end, which fails the test instead of reading beyond
        // the table.
        const auto& preset = presets.at (row.position);
        SCOPED_TRACE (row.name);
        EXPECT_EQ (preset.name, row.name);
        EXPECT_EQ (preset.category, row.category);
        EXPECT_EQ (preset.values.at (0).second, row.peak);
        EXPECT_EQ (preset.values.at (1).second, row.gain);
        EXPECT_EQ (preset.values.at (2).second, row.limit);
    }
}

TEST (FactoryPresets, ListCategoriesInTheirMenuOrder)
{
    juce::StringArray categories;
    // Keeps each category's first appearance only, so this checks the order in which they begin.
    for (const auto& preset : velmora::makeFactoryPresets())
        categories.addIfNotAlreadyThere (preset.category);

    EXPECT_EQ (categories, juce::StringArray ({ "Init", "Vocals", "Bass", "Drums", "Instruments", "Mix & Master", "Character" }));
}
