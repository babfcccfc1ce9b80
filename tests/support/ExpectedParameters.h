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

// Text a user types or pastes into a host's parameter field, and what the
// parameter then shows. Cases run in order, so each one moves the parameter away
// from what the previous one left.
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
    { "gain", "nan", "0.0" },
    { "peak", "-NaN", "0.0" },
    { "gain", "inf", "100.0" },
    { "gain", "1e300770730077", "100.0" }, // an exponent too long for an int
    { "peak", "7e-300770730077", "0.0" },
    // A switch takes its own two labels in any letter case ...
    { "limit", "Limit", "Limit" },
    { "limit", "compress", "Compress" },
    { "limit", "LIMIT", "Limit" },
    { "limit", "Compress", "Compress" },
    { "scExternal", "External", "External" },
    { "scExternal", "internal", "Internal" },
    { "scExternal", " EXTERNAL ", "External" },
    { "scExternal", "Internal", "Internal" },
    { "stereoLink", "Dual Mono", "Dual Mono" },
    { "stereoLink", "linked", "Linked" },
    { "stereoLink", "DUAL MONO", "Dual Mono" },
    { "stereoLink", "Linked", "Linked" },
    { "power", "Off", "Off" },
    { "power", "ON", "On" },
    // ... the words on/off, yes/no, true/false and numbers ...
    { "limit", "on", "Limit" },
    { "limit", "off", "Compress" },
    { "limit", "TRUE", "Limit" },
    { "limit", "no", "Compress" },
    { "limit", "Yes", "Limit" },
    { "limit", "false", "Compress" },
    { "limit", "1", "Limit" },
    { "limit", "0", "Compress" },
    { "stereoLink", "0", "Dual Mono" },
    { "stereoLink", "true", "Linked" },
    // ... and a label of another switch is just text that is not a number.
    { "limit", "Limit", "Limit" },
    { "limit", "Linked", "Compress" },
    { "meter", "Output +10", "Output +10" },
    { "meter", "output +4", "Output +4" },
    { "meter", "GAIN REDUCTION", "Gain Reduction" },
    { "meter", "OUTPUT +10", "Output +10" },
    { "meter", "nonsense", "Gain Reduction" },
};
