#pragma once

// What a user and a host must see of the seven parameters, checked both on the
// processor itself and through the built VST 3.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
};

inline constexpr ExpectedParameter expectedParameters[] = {
    { "gain", "Gain", "40.0" },
    { "peak", "Peak Reduction", "35.0" },
    { "limit", "Limit", "Compress" },
    { "meter", "Meter", "Gain Reduction" },
    { "power", "Power", "On" },
    { "scExternal", "Side-Chain External", "Internal" },
    { "stereoLink", "Stereo Link", "Linked" },
};

// Text a user types into a host's parameter field, and what the parameter then shows.
struct TypedText
{
    const char* id;
    const char* typed;
    const char* shownAfter;
};

inline constexpr TypedText typedTextCases[] = {
    { "gain", "150", "100.0" },
    { "gain", "-3", "0.0" },
    { "gain", "55.555", "55.6" },
    { "peak", "abc", "0.0" },
    { "limit", "Limit", "Compress" },
    { "limit", "on", "Limit" },
    { "limit", "TRUE", "Limit" },
    { "limit", "1", "Limit" },
    { "limit", "Yes", "Limit" },
    { "limit", "off", "Compress" },
    { "scExternal", "External", "Internal" },
    { "stereoLink", "Linked", "Dual Mono" },
    { "meter", "Output +10", "Output +10" },
    { "meter", "output +4", "Gain Reduction" },
    { "meter", "nonsense", "Gain Reduction" },
};
