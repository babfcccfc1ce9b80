/*
 * Feeds byte strings and temporary files to XmlReader and compares what comes back, written out
 * again as one line, with the text expected; a null result counts as a rejection. The helpers
 * build well-formed documents of a chosen depth, attribute count, element count or size. A test
 * can thus go exactly up to a limit and then one past it, with nothing but the limit to explain
 * the refusal.
 */
#include "base/XmlReader.h"

#include <gtest/gtest.h>

#include <filesystem>

using velmora::XmlReader;

namespace
{
    std::unique_ptr<juce::XmlElement> parseBytes (const std::string& bytes)
    {
        return XmlReader::parse (bytes.data(), bytes.size());
    }

    // What was read, as one line without a declaration.
    juce::String readBack (const std::string& bytes)
    {
        const auto xml = parseBytes (bytes);
        if (xml == nullptr)
            return "(rejected)";

        return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    std::string repeated (const std::string& part, int count)
    {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += part;
        return result;
    }

    std::string nested (int depth)
    {
        return repeated ("<a>", depth) + repeated ("</a>", depth);
    }

    // Numbered names (a0, a1 and so on) keep the attributes distinct; a repeated name would get
    // the document rejected whatever the count.
    std::string withAttributes (int count)
    {
        std::string element = "<a";
        for (int i = 0; i < count; ++i)
            element += " a" + std::to_string (i) + "=\"\"";
        return element + "/>";
    }

    std::string withElements (int count) // the root included
    {
        return "<a>" + repeated ("<b/>", count - 1) + "</a>";
    }

    // A valid document of exactly this many bytes.
    std::string ofSize (size_t size)
    {
        // Space after the root is allowed, so padding changes the size and nothing else. The size
        // must be at least 4, the length of the element itself; a smaller one would cut into it.
        std::string document = "<a/>";
        document.resize (size, ' ');
        return document;
    }
} // namespace

TEST (XmlReader, ReadsTheDocumentsTheFrameworkWritesBackToTheSameBytes)
{
    juce::XmlElement root ("QuillbrookPreset");
    root.setAttribute ("plugin", "Velmora");
    // Mixes what an attribute has to escape (quotes, angle brackets, ampersand, tab, line ends,
    // controls) with characters of two and four UTF-8 bytes.
    root.setAttribute ("name", juce::String::fromUTF8 ("Quotes \" ' <tags> & amps\ttab\r\nlines \xc3\x9c\xc3\xaf \xf0\x9d\x84\x9e controls \x01\x1f\x7f"));
    root.setAttribute ("version", "1");
    for (const auto* id : { "gain", "peak", "limit" })
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", 55.25);
    }

    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        const auto written = root.toString (format);
        const auto xml = XmlReader::parse (written.toRawUTF8(), written.getNumBytesAsUTF8());

        ASSERT_NE (xml, nullptr) << written;
        EXPECT_EQ (xml->toString (format), written);
    }
}

TEST (XmlReader, KeepsElementsAndAttributesAndDropsEverythingElse)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        // Null where the expected text would be unwieldy: the document then only has to be
        // accepted.
        const char* read;
    };

    // The declared ISO-8859-1 is ignored: read that way, the bytes c3 a9 would be two characters,
    // 195 and 169, instead of the single 233. The zero-byte case states its length, 10, because a
    // string made from the literal alone would stop at the zero.
    const Case cases[] = {
        { "declaration and nested elements", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<r a=\"1\">\r\n  <c id=\"x\"/>\r\n</r>\r\n", "<r a=\"1\"><c id=\"x\"/></r>" },
        { "attributes in document order, either quote", "<a z='1' y=\"2\" x='\"'/>", "<a z=\"1\" y=\"2\" x=\"&quot;\"/>" },
        { "references decoded", "<a v=\"&lt;&amp;&#65;&#x42;&#10;\"/>", "<a v=\"&lt;&amp;AB&#10;\"/>" },
        { "references to controls, as the framework writes them", "<a v=\"&#1;&#x1F;&#9;\" w=\"&#31;x\"/>", "<a v=\"&#1;&#31;&#9;\" w=\"&#31;x\"/>" },
        { "private-use characters of their own", "<a v=\"\xf3\xb0\x80\x81\"/>", "<a v=\"&#983041;\"/>" },
        { "a processing instruction followed by text", "<a><?x?>b</a>", "<a/>" },
        { "text, comments, CDATA and instructions", "<a>t<!--c--><![CDATA[d]]><?p q?><b/>u</a>", "<a><b/></a>" },
        { "a byte-order mark", "\xef\xbb\xbf<a/>", "<a/>" },
        { "another declared encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"\xc3\xa9\"/>", "<a n=\"&#233;\"/>" }, // still UTF-8
        { "the text ends at a zero byte", std::string ("<a/>\0<junk", 10), "<a/>" },
        { "comments and space after the root", "<a/>\n<!-- saved -->\n", "<a/>" },
        { "the deepest nesting", nested (XmlReader::maximumDepth), nullptr },
        { "the most attributes", withAttributes (XmlReader::maximumAttributes), nullptr },
        { "the most elements", withElements (XmlReader::maximumElements), nullptr },
        { "the largest size", ofSize (XmlReader::maximumBytes), "<a/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = readBack (c.bytes);
        if (c.read != nullptr)
            EXPECT_EQ (read, juce::String::fromUTF8 (c.read));
        else
            EXPECT_NE (read, "(rejected)");
    }
}

// Rejection means no tree at all, not the part read before the damage: the unclosed PARAM has a
// complete id and value, yet nothing of it is returned. The depth, count and size cases are well
// formed and fail for going past a limit.
TEST (XmlReader, RejectsDamagedHostileAndOversizedDocumentsWhole)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    const Case cases[] = {
        { "nothing", "" },
        { "not XML", "not xml at all" },
        { "only a declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " },
        { "an unclosed element", "<Parameters><PARAM id=\"gain\" value=\"63.5\"></Parameters>" },
        { "the end inside a character reference", "<Parameters>&#x" },
        { "the end inside a reference in an attribute", "<a b=\"&#x" },
        { "the end inside a tag", "<QuillbrookPreset name=\"x" },
        { "a duplicate attribute", "<PARAM id=\"gain\" value=\"10\" value=\"90\"/>" },
        { "two roots", "<a/><b/>" },
        { "junk after the root", "<a/>junk" },
        { "an undeclared entity", "<a>&nbsp;</a>" },
        { "a reference to a control without its semicolon", "<a v=\"&#1\"/>" },
        { "a reference to the zero character", "<a v=\"&#0;\"/>" },
        { "a bare ampersand", "<a n=\"Rock & Roll\"/>" },
        { "invalid UTF-8", "<a n=\"\xff\xfe\"/>" },
        { "cut inside a character", "<a n=\"\xe2\x80" },
        { "a document type", "<!DOCTYPE a><a/>" },
        { "entity expansion", "<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;&x;&x;&x;&x;\">]><a v=\"&y;&y;\"/>" },
        { "an external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>" },
        { "nesting one level too deep", nested (XmlReader::maximumDepth + 1) },
        { "30000 nested elements", nested (30000) },
        { "one attribute too many", withAttributes (XmlReader::maximumAttributes + 1) },
        { "one element too many", withElements (XmlReader::maximumElements + 1) },
        { "one byte too many", ofSize (XmlReader::maximumBytes + 1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (readBack (c.bytes), "(rejected)");
    }

    EXPECT_EQ (XmlReader::parse (nullptr, 10), nullptr);
}

TEST (XmlReader, ReadsFilesInUtf8OrUtf16AndRefusesOversizedOnesUnread)
{
    const juce::TemporaryFile temporary;
    const auto& file = temporary.getFile();

    const auto readFile = [&file] (const std::string& bytes)
    {
        file.replaceWithData (bytes.data(), bytes.size());
        const auto xml = XmlReader::parse (file);
        return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String ("(rejected)");
    };

    // A byte-order mark and ten characters of two bytes each make 22 bytes; the length is given
    // because the literal is full of zeros. Both orders hold the same element with U+00E9, which
    // is 233.
    const std::string utf16le ("\xff\xfe<\0a\0 \0n\0=\0\"\0\xe9\0\"\0/\0>\0", 22);
    const std::string utf16be ("\xfe\xff\0<\0a\0 \0n\0=\0\"\0\xe9\0\"\0/\0>", 22);

    EXPECT_EQ (readFile ("<a n=\"x\"/>"), "<a n=\"x\"/>");
    EXPECT_EQ (readFile (utf16le), "<a n=\"&#233;\"/>");
    EXPECT_EQ (readFile (utf16be), "<a n=\"&#233;\"/>");
    EXPECT_EQ (readFile (ofSize (XmlReader::maximumBytes)), "<a/>");
    EXPECT_EQ (readFile (ofSize (XmlReader::maximumBytes + 1)), "(rejected)");

#if ! JUCE_WINDOWS
    // Sparse: reading it whole would take 64 GB.
    file.replaceWithData ("<a/>", 4);
    // The shift is done in uintmax_t because the result, 2 to the 36th, does not fit a 32-bit int.
    // The file still begins with a complete element followed by zeros, which is accepted from
    // memory, so the null is down to the size.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), std::uintmax_t (64) << 30);
    EXPECT_EQ (XmlReader::parse (file), nullptr);
#endif

    EXPECT_EQ (XmlReader::parse (file.getSiblingFile ("missing.velmora")), nullptr);
    EXPECT_EQ (XmlReader::parse (file.getParentDirectory()), nullptr);
}

TEST (XmlReader, ReadsAControlReferenceAtTheEndOfValuesOfEveryLengthNearTheParsersBlockSizes)
{
    // expat keeps attribute values in blocks of about 1, 2, 4 and 8 KB; a value
    // that ends right at a block's end must be read no further than its end.
    for (const auto around : { 1024, 2048, 4096, 8192 })
    {
        // Around 1024 this runs from 1012 to 1028 plain characters. A reference takes 4 to 6
        // characters as written but one once decoded, so both the raw and the decoded end fall on
        // either side of the boundary.
        for (int length = around - 12; length <= around + 4; ++length)
        {
            for (const auto* reference : { "&#1;", "&#31;", "&#x1F;" })
            {
                SCOPED_TRACE (std::to_string (length) + " " + reference);
                const auto document = "<a v=\"" + std::string (static_cast<size_t> (length), 'x') + reference + "\"/>";
                const auto xml = parseBytes (document);
                ASSERT_NE (xml, nullptr);
                const auto value = xml->getStringAttribute ("v");
                // One more than the plain characters, as the reference decodes to a single
                // control; the last character must then be that control, 1 or 31, and not an x.
                ASSERT_EQ (value.length(), length + 1);
                EXPECT_LT (static_cast<int> (value.getLastCharacter()), 0x20);
            }
        }
    }
}

TEST (XmlReader, DropsReferencesToCharactersXmlForbidsThatTheFrameworkWrites)
{
    // The first value loses U+FFFF, U+FFFE, both ends of the surrogate range and 1114112, one past
    // the last code point, so the letters close up while the control stays. The second holds
    // characters that must survive, among them the last code point, 1114111. A reference to zero,
    // by contrast, rejects the document.
    const auto read = readBack ("<a v=\"A&#65535;B&#xFFFE;C&#55296;D&#xDFFF;E&#1114112;F&#1;\" w=\"&#65533;&#1114111;&#64976;\"/>");
    EXPECT_EQ (read, "<a v=\"ABCDEF&#1;\" w=\"&#65533;&#1114111;&#64976;\"/>");

    // As the framework writes a name holding them.
    juce::XmlElement root ("a");
    root.setAttribute ("name", juce::String ("x") + juce::String::charToString (0xffff) + juce::String::charToString (0xfffe) + "y");
    EXPECT_EQ (readBack (root.toString().toStdString()), "<a name=\"xy\"/>");
}

TEST (XmlReader, BoundsTheAttributesOfAWholeDocument)
{
    // Spreads the attributes over several elements, each within the limit for one element, so the
    // document's total is what gets tested. If that limit were 4, 10 attributes would go into
    // elements of 4, 4 and 2.
    const auto spread = [] (int attributes)
    {
        std::string document = "<a>";
        for (int i = 0; i < attributes; i += XmlReader::maximumAttributes)
        {
            document += "<b";
            for (int j = i; j < std::min (attributes, i + XmlReader::maximumAttributes); ++j)
                document += " n" + std::to_string (j) + "=\"\"";
            document += "/>";
        }
        return document + "</a>";
    };

    EXPECT_NE (readBack (spread (XmlReader::maximumAttributesInDocument)), "(rejected)");
    EXPECT_EQ (readBack (spread (XmlReader::maximumAttributesInDocument + 1)), "(rejected)");
}

TEST (XmlReader, ReadsTheRootAloneOfAFileItWouldReadWhole)
{
    const juce::TemporaryFile temporary;
    const auto& file = temporary.getFile();

    file.replaceWithText ("<QuillbrookPreset name=\"Vocal &#1;\"><PARAM id=\"gain\" value=\"1\"/></QuillbrookPreset>");
    const auto root = XmlReader::parseRoot (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("name"), juce::String ("Vocal ") + juce::String::charToString (1));
    EXPECT_EQ (root->getNumChildElements(), 0);

    // Each of these has a sound root tag and goes wrong further on. To agree with parse on what is
    // refused, parseRoot cannot stop after the root but has to check the rest as well.
    for (const auto& refused : { std::string ("<a name=\"x\"><b></a>"), withElements (XmlReader::maximumElements + 1), nested (XmlReader::maximumDepth + 1) })
    {
        file.replaceWithData (refused.data(), refused.size());
        EXPECT_EQ (XmlReader::parseRoot (file), nullptr);
        EXPECT_EQ (XmlReader::parse (file), nullptr);
    }
}
