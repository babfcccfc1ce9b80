/*
 * Turns a compiled-in table of settings into the list of presets that the plug-in ships with.
 * makeFactoryPresets() puts a preset without values first and then converts the rows in table
 * order. That order fixes each preset's position, so a row inserted in the middle moves the later
 * presets up by one.
 */
#include "presets/FactoryPreset.h"

#include "engine/ParameterDefinitions.h"

namespace velmora
{
    namespace
    {
        // Peak Reduction, Gain, Limit.
        constexpr FactoryPresetRow factoryRows[] = {
            { "Lead Vocal Classic", "Vocals", 45.0f, 55.0f, false },
            { "Vocal Silk", "Vocals", 38.0f, 50.0f, false },
            { "Vocal Upfront", "Vocals", 55.0f, 62.0f, true },
            { "Rap Vocal Control", "Vocals", 60.0f, 64.0f, true },
            { "Backing Vocal Bed", "Vocals", 50.0f, 56.0f, false },
            { "Spoken Word", "Vocals", 52.0f, 58.0f, true },
            { "Bass Glue", "Bass", 50.0f, 58.0f, false },
            { "Bass Even", "Bass", 58.0f, 63.0f, true },
            { "Synth Bass Tame", "Bass", 55.0f, 60.0f, true },
            { "Drum Room Squash", "Drums", 75.0f, 72.0f, true },
            { "Snare Body", "Drums", 48.0f, 56.0f, false },
            { "Kick Smooth", "Drums", 40.0f, 50.0f, false },
            { "Overheads Soft", "Drums", 35.0f, 46.0f, false },
            { "Drum Bus Warmth", "Drums", 42.0f, 50.0f, false },
            { "Acoustic Guitar Natural", "Instruments", 40.0f, 50.0f, false },
            { "Electric Guitar Smooth", "Instruments", 50.0f, 56.0f, false },
            { "Piano Even", "Instruments", 36.0f, 47.0f, false },
            { "Strings Gentle", "Instruments", 30.0f, 44.0f, false },
            { "Pad Glue", "Instruments", 35.0f, 46.0f, false },
            { "Brass Smooth", "Instruments", 48.0f, 56.0f, true },
            { "Organ Level", "Instruments", 45.0f, 54.0f, false },
            { "Mix Bus Kiss", "Mix & Master", 22.0f, 43.0f, false },
            { "Mix Bus Glue", "Mix & Master", 30.0f, 46.0f, false },
            { "Master Leveller", "Mix & Master", 26.0f, 44.0f, false },
            { "Stem Glue", "Mix & Master", 32.0f, 47.0f, false },
            { "Levelling Amp", "Character", 60.0f, 64.0f, false },
            { "Limit Hard", "Character", 70.0f, 70.0f, true },
            { "Parallel Crush", "Character", 90.0f, 80.0f, true },
            { "Tube Warmth Only", "Character", 0.0f, 52.0f, false },
            { "Fader Rider", "Character", 45.0f, 52.0f, false },
        };
    } // namespace

    // Each row's three settings become pairs of parameter id and plain value. The ids come from
    // the parameter definitions, so the table holds only numbers.
    std::vector<FactoryPreset> makeFactoryPresets()
    {
        std::vector<FactoryPreset> presets;
        // Room for Init and the 30 rows, 31 in all, so the vector allocates once.
        presets.reserve (1 + std::size (factoryRows));
        // Init must stay ahead of the loop, because it has to sit at position 0.
        presets.push_back ({ "Init", "Init", {} });

        // The switch is stored as a float like the other values: "Vocal Upfront" becomes peak 55,
        // gain 62 and limit 1, while "Vocal Silk" gets limit 0.
        for (const auto& row : factoryRows)
            presets.push_back ({ row.name,
                                 row.category,
                                 { { parameter::peak.id, row.peak },
                                   { parameter::gain.id, row.gain },
                                   { parameter::limit.id, row.limit ? 1.0f : 0.0f } } });

        return presets;
    }
} // namespace velmora
