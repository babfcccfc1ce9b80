#pragma once

#include <string>
#include <vector>

// Documents that a damaged file, a cut download or a hostile host can hand
// the plug-in, each with the given root tag. Reading any of them must return
// promptly; only the well-formed ones within the reader's bounds are usable.
struct DamagedDocument
{
    const char* what;
    std::string text;
    bool usable;
};

inline std::vector<DamagedDocument> damagedDocuments (const std::string& root)
{
    const auto repeated = [] (const std::string& part, int count)
    {
        std::string result;
        result.reserve (part.size() * static_cast<size_t> (count));
        for (int i = 0; i < count; ++i)
            result += part;
        return result;
    };

    const auto open = "<" + root, close = "</" + root + ">";
    std::string manyAttributes = open;
    for (int i = 0; i < 10000; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"1\"";

    return {
        { "an instruction followed by text", open + "><?x?>b" + close, true },
        { "the end inside a character reference", open + ">&#x", false },
        { "the end inside an attribute", open + " name=\"Vocal", false },
        { "30000 nested elements", open + ">" + repeated ("<a>", 30000) + repeated ("</a>", 30000) + close, false },
        { "an attribute twice", open + "><PARAM id=\"gain\" value=\"10\" value=\"90\"/>" + close, false },
        { "entity expansion", "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>" +
                                  open + " name=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/>",
          false },
        { "10000 attributes", manyAttributes + "/>", false },
        { "50000 elements", open + ">" + repeated ("<PARAM/>", 50000) + close, false },
        { "a huge attribute value", open + " name=\"" + std::string (900000, 'x') + "\"/>", true },
        { "over 1 MB", open + "/>" + std::string (1100000, ' '), false },
        { "invalid UTF-8", open + " name=\"\xff\xfe\"/>", false },
        { "zero bytes", std::string (64, '\0'), false },
        // The framework's tree conversion would allocate what these declare.
        { "binary attribute of size -1", open + " base64:x=\"-1.\"/>", true },
        { "binary attribute of 2 GB", open + " base64:x=\"2000000000.\"/>", true },
        { "binary attribute of 50 MB", open + " base64:x=\"50000000.\"/><!-- x -->", true },
        { "binary attribute on a child", open + "><Extra base64:y=\"-1.\"/>" + close, true },
        // A control reference ending a value at the parser's pool-block ends.
        { "control reference ending a 1020-byte value", open + " name=\"" + std::string (1016, 'n') + "&#1;\"/>", true },
        { "control reference ending a 2046-byte value", open + " name=\"" + std::string (2042, 'n') + "&#31;\"/>", true },
        { "control reference ending a 4095-byte value", open + " name=\"" + std::string (4091, 'n') + "&#2;\"/>", true },
        { "control reference ending an 8191-byte value", open + " name=\"" + std::string (8187, 'n') + "&#3;\"/>", true },
        // Grows past what a reader takes once written again.
        { "200000 quotes", open + " future='" + std::string (200000, '"') + "'/>", true },
        { "a root and 4095 elements", open + ">" + repeated ("<x/>", 4095) + close, true },
        { "64 attributes on the root", open + []
                                           { std::string a; for (int i = 0; i < 64; ++i) a += " f" + std::to_string (i) + "=\"1\""; return a; }() +
                                           "/>",
          true },
        { "a name holding U+FFFF", open + " presetName=\"Night&#65535;\" name=\"Night&#65535;\"/>", true },
    };
}
