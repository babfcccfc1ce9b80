/*
 * Turns XML held in memory or in a file into a juce::XmlElement tree, with expat doing the
 * parsing. The other overloads end in the three-argument parse(), which picks the encoding, cuts
 * the text at its first zero unit and hands it to expat in one call. expat calls back into a
 * TreeBuilder, which grows the tree and stops at a document type or an exceeded limit. The caller
 * gets a whole tree or null, not a partial one.
 */
#include "engine/XmlReader.h"

#include <expat.h>

#include <cstring>
#include <vector>

namespace velmora
{
    namespace
    {
        class TreeBuilder
        {
        public:
            explicit TreeBuilder (XML_Parser parserToUse)
                : parser (parserToUse)
            {
                // The parser keeps this address for its callbacks, so the builder must stay where
                // it is until parsing ends.
                XML_SetUserData (parser, this);
                XML_SetElementHandler (parser, startElement, endElement);
                // Entities are declared only in a document type; without one
                // nothing can expand, so none is accepted.
                XML_SetStartDoctypeDeclHandler (parser, startDoctype);
                XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
            }

            std::unique_ptr<juce::XmlElement> root;

        private:
            static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
            {
                static_cast<TreeBuilder*> (userData)->open (name, attributes);
            }

            static void XMLCALL endElement (void* userData, const XML_Char*)
            {
                static_cast<TreeBuilder*> (userData)->close();
            }

            static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
            {
                static_cast<TreeBuilder*> (userData)->reject();
            }

            void open (const XML_Char* name, const XML_Char** attributes)
            {
                if (rejected)
                    return;

                // Tested before the push, so at most maximumDepth elements are open at once; the
                // count covers the whole document, closed elements included.
                if (static_cast<int> (openElements.size()) >= XmlReader::maximumDepth || ++elementCount > XmlReader::maximumElements)
                    return reject();

                // expat passes names and values alternately, ended by a null: with two attributes,
                // entries 0 to 3 are filled, entry 4 is null and the count is 2.
                int attributeCount = 0;
                while (attributes[2 * attributeCount] != nullptr)
                    if (++attributeCount > XmlReader::maximumAttributes)
                        return reject();

                // expat has already refused duplicate names, so every attribute
                // is new to the element.
                auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
                for (int i = 0; i < attributeCount; ++i)
                    element->setAttribute (juce::String::fromUTF8 (attributes[2 * i]), juce::String::fromUTF8 (attributes[2 * i + 1]));

                // The raw pointer outlives the handover below, because only ownership moves to
                // root or to the parent, not the element itself.
                auto* added = element.get();
                if (openElements.empty())
                    root = std::move (element);
                else
                    openElements.back()->addChildElement (element.release());

                openElements.push_back (added);
            }

            void close()
            {
                // expat may still report the end of an empty element whose
                // start was refused.
                if (! rejected && ! openElements.empty())
                    openElements.pop_back();
            }

            void reject()
            {
                // Stopping without the option to resume makes XML_Parse report an error, so
                // parse() returns null.
                if (! rejected)
                    XML_StopParser (parser, XML_FALSE);

                rejected = true;
                // These pointers lead into the tree that root owns, so they are dropped before it
                // is destroyed.
                openElements.clear();
                root.reset();
            }

            XML_Parser parser;
            // The path from the root to the innermost open element, not owned; the last entry
            // receives the next child.
            std::vector<juce::XmlElement*> openElements;
            int elementCount = 0;
            bool rejected = false;
        };

        bool startsWithUtf16Mark (const unsigned char* bytes, size_t size)
        {
            return size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
        }

        // Up to the first zero code unit (two bytes wide in UTF-16).
        size_t textLength (const unsigned char* bytes, size_t size, bool utf16)
        {
            if (! utf16)
            {
                const auto* zero = std::memchr (bytes, 0, size);
                return zero != nullptr ? static_cast<size_t> (static_cast<const unsigned char*> (zero) - bytes) : size;
            }

            // Steps by whole units, so the neighbouring zeros in 3C 00 | 00 01 do not count as an
            // end. FF FE 3C 00 00 00 gives 4, the mark included.
            for (size_t i = 0; i + 1 < size; i += 2)
                if (bytes[i] == 0 && bytes[i + 1] == 0)
                    return i;

            // An odd last byte is half a unit and is left out: 7 becomes 6.
            return size & ~static_cast<size_t> (1);
        }
    } // namespace

    std::unique_ptr<juce::XmlElement> XmlReader::parse (const void* data, size_t sizeInBytes)
    {
        // Data in memory is read as UTF-8 even if it starts with a UTF-16 mark; only files have
        // the mark looked at.
        return parse (data, sizeInBytes, false);
    }

    std::unique_ptr<juce::XmlElement> XmlReader::parse (const void* data, size_t sizeInBytes, bool mayBeUtf16)
    {
        if (data == nullptr || sizeInBytes > maximumBytes)
            return {};

        const auto* bytes = static_cast<const unsigned char*> (data);
        const auto utf16 = mayBeUtf16 && startsWithUtf16Mark (bytes, sizeInBytes);
        const auto length = textLength (bytes, sizeInBytes, utf16);

        // The encoding named in the document's declaration is overruled, as the
        // framework's reader did.
        const auto parser = XML_ParserCreate (utf16 ? "UTF-16" : "UTF-8");
        if (parser == nullptr)
            return {};

        std::unique_ptr<juce::XmlElement> result;
        {
            // The inner scope destroys the builder, and any tree left from a failed parse, before
            // the parser it points to is freed.
            TreeBuilder builder (parser);
            if (XML_Parse (parser, reinterpret_cast<const char*> (bytes), static_cast<int> (length), XML_TRUE) == XML_STATUS_OK)
                result = std::move (builder.root);
        }

        XML_ParserFree (parser);
        return result;
    }

    std::unique_ptr<juce::XmlElement> XmlReader::parse (const juce::File& file)
    {
        juce::FileInputStream stream (file);
        if (! stream.openedOk() || stream.getTotalLength() > static_cast<juce::int64> (maximumBytes))
            return {};

        // The file may have grown since its size was read.
        juce::MemoryBlock data;
        // One byte past the limit is enough for parse() to see an oversized file and refuse it,
        // rather than read a shortened document.
        stream.readIntoMemoryBlock (data, static_cast<ssize_t> (maximumBytes + 1));
        return parse (data.getData(), data.getSize(), true);
    }
} // namespace velmora
