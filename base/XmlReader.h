#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace velmora
{
    // Reads XML that comes from outside the plug-in (host state blocks, preset
    // files) into the framework's elements. The framework's own parser hangs,
    // over-reads or overflows the stack on some damaged documents, so these go
    // through expat instead, within fixed bounds. Anything outside the bounds,
    // not well-formed, or carrying a document type declaration is rejected
    // whole: the result is then null. Text, comments and processing
    // instructions are dropped; nothing here reads them.
    class XmlReader
    {
    public:
        static constexpr size_t maximumBytes = 1 << 20; // real documents are under 1 KB
        static constexpr int maximumDepth = 32;         // the root counts as 1
        static constexpr int maximumElements = 4096;
        static constexpr int maximumAttributes = 64; // on one element
        static constexpr int maximumAttributesInDocument = 4096;

        // UTF-8 text; it ends at the first zero byte, as the framework's
        // strings do.
        static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t sizeInBytes);

        // UTF-8, or UTF-16 when the file starts with its byte-order mark (as a
        // text editor may save it). At most maximumBytes + 1 bytes are read, so
        // an oversized file is rejected without being read whole; anything but
        // a regular file (a pipe, a device) is rejected without being read.
        static std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

        // The root element alone, with its attributes, of a file that parse (file)
        // reads; the rest is checked just as strictly but not built.
        static std::unique_ptr<juce::XmlElement> parseRoot (const juce::File& file);

    private:
        static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t sizeInBytes, bool mayBeUtf16, bool rootOnly);
        static std::unique_ptr<juce::XmlElement> parse (const juce::File& file, bool rootOnly);
        static bool readFile (const juce::File& file, std::vector<char>& data);
    };
} // namespace velmora
