#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The seven parameters, each defined here once: the layout the host sees, the
// editor's controls, the presets, the state code and the tools all read this table.
// Plain C++, so that the tools which load the built module, and link none of the
// plug-in, read the same table.
namespace velmora
{
    struct ParameterDefinition
    {
        enum class Kind
        {
            knob,   // a number, shown with textDecimals decimals
            toggle, // positions 0 and 1: texts[0] is off, texts[1] on
            choice  // positions 0 to numTexts - 1, named by texts in that order
        };

        static constexpr int maximumTexts = 3;

        const char* id;
        const char* name;
        Kind kind;
        float minimum; // plain values, as a user reads them
        float maximum;
        float step;         // a knob's resolution; positions are whole
        float defaultValue; // plain
        int textDecimals;
        std::array<const char*, maximumTexts> texts;
        int numTexts;

        constexpr bool isDiscrete() const noexcept { return kind != Kind::knob; }

        // The name of a discrete parameter's position, the nearest one outside the range.
        constexpr const char* textAt (int position) const noexcept
        {
            if (numTexts == 0)
                return "";

            const auto nearest = position < 0 ? 0 : (position < numTexts ? position : numTexts - 1);
            return texts[static_cast<size_t> (nearest)];
        }

        static constexpr ParameterDefinition knob (const char* id, const char* name, float minimum, float maximum,
                                                   float step, float defaultValue, int textDecimals)
        {
            return { id, name, Kind::knob, minimum, maximum, step, defaultValue, textDecimals, {}, 0 };
        }

        static constexpr ParameterDefinition toggle (const char* id, const char* name, bool defaultOn,
                                                     const char* offText, const char* onText)
        {
            return { id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f, 0, { offText, onText }, 2 };
        }

        static constexpr ParameterDefinition choice (const char* id, const char* name, int defaultIndex,
                                                     std::array<const char*, maximumTexts> texts)
        {
            return { id, name, Kind::choice, 0.0f, static_cast<float> (maximumTexts - 1), 1.0f,
                     static_cast<float> (defaultIndex), 0, texts, maximumTexts };
        }
    };

    namespace parameter
    {
        // Part of every ID as a host stores it (juce::ParameterID's version hint).
        inline constexpr int idVersion = 1;

        inline constexpr auto gain = ParameterDefinition::knob ("gain", "Gain", 0.0f, 100.0f, 0.01f, 40.0f, 1);
        inline constexpr auto peak = ParameterDefinition::knob ("peak", "Peak Reduction", 0.0f, 100.0f, 0.01f, 35.0f, 1);
        inline constexpr auto limit = ParameterDefinition::toggle ("limit", "Limit", false, "Compress", "Limit");
        inline constexpr auto meter = ParameterDefinition::choice ("meter", "Meter", 0,
                                                                   { "Gain Reduction", "Output +4", "Output +10" });
        inline constexpr auto power = ParameterDefinition::toggle ("power", "Power", true, "Off", "On");
        inline constexpr auto scExternal = ParameterDefinition::toggle ("scExternal", "Side-Chain External", false,
                                                                        "Internal", "External");
        inline constexpr auto stereoLink = ParameterDefinition::toggle ("stereoLink", "Stereo Link", true,
                                                                        "Dual Mono", "Linked");

        // In host order: hosts and stored projects address the parameters by position.
        inline constexpr std::array<const ParameterDefinition*, 7> all {
            &gain, &peak, &limit, &meter, &power, &scExternal, &stereoLink
        };

        // The definition whose ID this is, or nullptr.
        constexpr const ParameterDefinition* find (std::string_view id) noexcept
        {
            for (const auto* definition : all)
                if (id == definition->id)
                    return definition;

            return nullptr;
        }
    } // namespace parameter
} // namespace velmora
