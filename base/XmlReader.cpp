#include "base/XmlReader.h"

#include <expat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora
{
    namespace
    {
        class TreeBuilder
        {
        public:
            TreeBuilder (XML_Parser parserToUse, bool withStandIns, bool rootOnly)
                : parser (parserToUse),
                  hasStandIns (withStandIns),
                  buildsRootOnly (rootOnly)
            {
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

                if (depth >= XmlReader::maximumDepth || ++elementCount > XmlReader::maximumElements)
                    return reject();

                int attributeCount = 0;
                while (attributes[2 * attributeCount] != nullptr)
                    if (++attributeCount > XmlReader::maximumAttributes)
                        return reject();

                // Every distinct attribute name ends up in the framework's global
                // string pool, whose insertions grow with its size.
                documentAttributes += attributeCount;
                if (documentAttributes > XmlReader::maximumAttributesInDocument)
                    return reject();

                ++depth;

                if (buildsRootOnly && depth > 1)
                    return;

                // Nothing may unwind through expat's C frames.
                try
                {
                    // expat has already refused duplicate names, so every attribute
                    // is new to the element.
                    auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
                    for (int i = 0; i < attributeCount; ++i)
                        element->setAttribute (juce::String::fromUTF8 (attributes[2 * i]), attributeValue (attributes[2 * i + 1]));

                    openElements.push_back (element.get());

                    if (openElements.size() == 1)
                        root = std::move (element);
                    else
                        openElements[openElements.size() - 2]->addChildElement (element.release());
                }
                catch (...)
                {
                    reject();
                }
            }

            void close()
            {
                // expat may still report the end of an empty element whose
                // start was refused.
                if (rejected || depth == 0)
                    return;

                if (! buildsRootOnly || depth == 1)
                    openElements.pop_back();

                --depth;
            }

            void reject()
            {
                if (! rejected)
                    XML_StopParser (parser, XML_FALSE);

                rejected = true;
                depth = 0;
                openElements.clear();
                root.reset();
            }

            // UTF-8 of the stand-ins U+F0001 to U+F001F is F3 B0 80 81 to F3 B0 80 9F.
            juce::String attributeValue (const XML_Char* text) const
            {
                if (! hasStandIns)
                    return juce::String::fromUTF8 (text);

                std::string restored;
                for (const auto* c = text; *c != 0; ++c)
                {
                    // Each byte is looked at only once the one before it is known not
                    // to be the terminating zero.
                    if (c[0] == '\xf3' && c[1] == '\xb0' && c[2] == '\x80' && static_cast<unsigned char> (c[3]) > 0x80 && static_cast<unsigned char> (c[3]) < 0xa0)
                    {
                        restored += static_cast<char> (static_cast<unsigned char> (c[3]) - 0x80);
                        c += 3;
                    }
                    else
                    {
                        restored += *c;
                    }
                }

                return juce::String::fromUTF8 (restored.data(), static_cast<int> (restored.size()));
            }

            XML_Parser parser;
            const bool hasStandIns;
            const bool buildsRootOnly;
            std::vector<juce::XmlElement*> openElements;
            int depth = 0;
            int elementCount = 0;
            int documentAttributes = 0;
            bool rejected = false;
        };

        // The framework writes control characters other than tab and line ends
        // (in a preset name pasted with one, say) as numeric references, which
        // XML 1.0 forbids and expat refuses. They are read as references to
        // stand-ins in a private-use plane, which become the controls again.
        constexpr juce::uint32 standInBase = 0xf0000;

        bool isRefusedControl (juce::uint32 c)
        {
            return c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        }

        // The framework also writes U+FFFE, U+FFFF, lone surrogates and numbers past
        // Unicode as references, which XML forbids too; earlier versions saved preset
        // names holding them. They stand for nothing a reader could use, so they are
        // dropped, and what holds them still reads.
        bool isDroppedCharacter (juce::uint32 c)
        {
            return c == 0xfffe || c == 0xffff || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff;
        }

        // The text with those references replaced, or nothing when it has none.
        std::string withStandIns (const char* text, size_t length)
        {
            std::string result;
            size_t copied = 0;

            for (size_t i = 0; i + 3 < length; ++i)
            {
                if (text[i] != '&' || text[i + 1] != '#')
                    continue;

                const auto hex = text[i + 2] == 'x';
                auto end = i + (hex ? 3 : 2);
                juce::uint32 value = 0;
                int digits = 0;

                for (; end < length && digits < 8; ++end, ++digits)
                {
                    const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (text[end]))
                                           : (text[end] >= '0' && text[end] <= '9' ? text[end] - '0' : -1);
                    if (digit < 0)
                        break;

                    value = value * (hex ? 16u : 10u) + static_cast<juce::uint32> (digit);
                }

                if (digits == 0 || end >= length || text[end] != ';')
                    continue;

                const auto dropped = isDroppedCharacter (value);
                if (! dropped && ! isRefusedControl (value))
                    continue;

                result.append (text + copied, i - copied);
                if (! dropped)
                    result += "&#" + std::to_string (standInBase + value) + ";";
                copied = end + 1;
                i = end;
            }

            if (copied > 0)
                result.append (text + copied, length - copied);

            return result;
        }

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

            for (size_t i = 0; i + 1 < size; i += 2)
                if (bytes[i] == 0 && bytes[i + 1] == 0)
                    return i;

            return size & ~static_cast<size_t> (1);
        }
    } // namespace

    std::unique_ptr<juce::XmlElement> XmlReader::parse (const void* data, size_t sizeInBytes)
    {
        return parse (data, sizeInBytes, false, false);
    }

    std::unique_ptr<juce::XmlElement> XmlReader::parse (const void* data, size_t sizeInBytes, bool mayBeUtf16, bool rootOnly)
    {
        if (data == nullptr || sizeInBytes > maximumBytes)
            return {};

        try
        {
            const auto* bytes = static_cast<const unsigned char*> (data);
            const auto utf16 = mayBeUtf16 && startsWithUtf16Mark (bytes, sizeInBytes);
            const auto length = textLength (bytes, sizeInBytes, utf16);

            // The encoding named in the document's declaration is overruled, as the
            // framework's reader did.
            const auto parser = XML_ParserCreate (utf16 ? "UTF-16" : "UTF-8");
            if (parser == nullptr)
                return {};

            std::unique_ptr<juce::XmlElement> result;

            try
            {
                auto* text = reinterpret_cast<const char*> (bytes);
                const auto rewritten = utf16 ? std::string() : withStandIns (text, length);
                const auto hasStandIns = ! rewritten.empty();

                TreeBuilder builder (parser, hasStandIns, rootOnly);
                const auto status = hasStandIns ? XML_Parse (parser, rewritten.data(), static_cast<int> (rewritten.size()), XML_TRUE)
                                                : XML_Parse (parser, text, static_cast<int> (length), XML_TRUE);
                if (status == XML_STATUS_OK)
                    result = std::move (builder.root);
            }
            catch (...)
            {
                result.reset();
            }

            XML_ParserFree (parser);
            return result;
        }
        catch (...)
        {
            return {};
        }
    }

    std::unique_ptr<juce::XmlElement> XmlReader::parse (const juce::File& file)
    {
        return parse (file, false);
    }

    std::unique_ptr<juce::XmlElement> XmlReader::parseRoot (const juce::File& file)
    {
        return parse (file, true);
    }

    std::unique_ptr<juce::XmlElement> XmlReader::parse (const juce::File& file, bool rootOnly)
    {
        try
        {
            std::vector<char> data;
            return readFile (file, data) ? parse (data.data(), data.size(), true, rootOnly) : nullptr;
        }
        catch (...)
        {
            return {};
        }
    }

    bool XmlReader::readFile (const juce::File& file, std::vector<char>& data)
    {
#if JUCE_WINDOWS
        juce::FileInputStream stream (file);
        if (! stream.openedOk() || stream.getTotalLength() > static_cast<juce::int64> (maximumBytes))
            return false;

        // The file may have grown since its size was read.
        juce::MemoryBlock block;
        stream.readIntoMemoryBlock (block, static_cast<ssize_t> (maximumBytes + 1));
        data.assign (static_cast<const char*> (block.getData()), static_cast<const char*> (block.getData()) + block.getSize());
        return true;
#else
        // Opening a named pipe waits for a writer, and a device such as
        // /dev/zero never ends; only a regular file is read. Without waiting,
        // and checked on the open file, so a file swapped for a pipe after a
        // look at its name cannot stall the caller.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;

        struct stat info
        {
        };
        auto usable = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= static_cast<off_t> (maximumBytes);

        if (usable)
        {
            // Up to one byte more than allowed, so a file that has grown
            // since its size was read is still refused.
            constexpr size_t limit = maximumBytes + 1;
            data.resize (juce::jmin (limit, static_cast<size_t> (info.st_size) + 1));
            size_t filled = 0;

            while (filled < limit)
            {
                if (filled == data.size())
                    data.resize (juce::jmin (limit, 2 * data.size()));

                const auto got = ::read (fd, data.data() + filled, data.size() - filled);
                if (got == 0)
                    break;

                if (got < 0)
                {
                    if (errno == EINTR)
                        continue;

                    usable = false;
                    break;
                }

                filled += static_cast<size_t> (got);
            }

            data.resize (filled);
        }

        ::close (fd);
        return usable;
#endif
    }
} // namespace velmora
