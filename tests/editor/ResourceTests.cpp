/*
 * Checks that the PNG artwork embedded in the binary matches both the files in the resources
 * folder and one expected table. Raw bytes are cut into chunks and the header fields read by hand,
 * so no image decoder is involved. The table drives the checks: each row names a file to load and
 * the resource that must hold the same bytes. The remaining tests cover the resource list's order,
 * lookups by name and the names' hashes.
 */
#include <BinaryData.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
    struct ImageSpec
    {
        const char* resource;
        const char* file;
        juce::uint32 width, height;
        int colourType; // 2 = RGB, 6 = RGBA
    };

    // Row order matters: row i must match entry i of the embedded resource list, so an image added
    // to one has to be added at the same place in the other.
    constexpr ImageSpec images[] = {
        { "panel_clean_png", "panel_clean.png", 2054, 656, 2 },
        { "gain_shadow_png", "gain_shadow.png", 263, 264, 6 },
        { "gain_skirt_png", "gain_skirt.png", 180, 181, 6 },
        { "gain_cap_png", "gain_cap.png", 215, 215, 6 },
        { "peak_shadow_png", "peak_shadow.png", 262, 262, 6 },
        { "peak_skirt_png", "peak_skirt.png", 179, 179, 6 },
        { "peak_cap_png", "peak_cap.png", 195, 195, 6 },
        { "sel_shadow_png", "sel_shadow.png", 232, 232, 6 },
        { "sel_skirt_png", "sel_skirt.png", 149, 149, 6 },
        { "sel_cap_png", "sel_cap.png", 181, 181, 6 },
        { "toggle_nut_png", "toggle_nut.png", 95, 95, 6 },
        { "toggle_shaft_png", "toggle_shaft.png", 30, 28, 6 },
        { "toggle_ball_png", "toggle_ball.png", 43, 43, 6 },
    };

    juce::uint32 bigEndian (const juce::uint8* p)
    {
        // Each byte is widened to unsigned before shifting, because a plain byte promotes to
        // signed int and 0x80 or above would not fit there after a shift by 24. Bytes 0, 0, 8, 6
        // give 8 x 256 + 6 = 2054.
        return (juce::uint32 (p[0]) << 24) | (juce::uint32 (p[1]) << 16) | (juce::uint32 (p[2]) << 8) | p[3];
    }

    struct Chunk
    {
        juce::String type;
        juce::MemoryBlock data;
    };

    // Splits a PNG into its chunks; fails the test on a malformed file.
    std::vector<Chunk> readChunks (const juce::MemoryBlock& file)
    {
        static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        std::vector<Chunk> chunks;
        const auto* bytes = static_cast<const juce::uint8*> (file.getData());
        const auto size = file.getSize();

        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. The
        // size test comes first so that a short file is not compared past its end.
        EXPECT_TRUE (size > 8 && std::memcmp (bytes, signature, 8) == 0) << "no PNG signature";

        // A chunk takes at least 12 bytes: length, type and checksum, 4 each. The checksum is
        // stepped over, not verified.
        for (size_t at = 8; at + 12 <= size;)
        {
            const auto length = bigEndian (bytes + at);
            if (at + 12 + length > size)
            {
                ADD_FAILURE() << "chunk runs past the end";
                break;
            }

            Chunk chunk;
            chunk.type = juce::String (reinterpret_cast<const char*> (bytes + at + 4), 4);
            chunk.data.append (bytes + at + 8, length);
            chunks.push_back (std::move (chunk));
            // The length counts the data alone: a 13-byte header chunk at 8 puts the next one at 8
            // + 12 + 13 = 33.
            at += 12 + length;
        }

        return chunks;
    }
} // namespace

TEST (Artwork, EveryImageHasItsSizeColourTypeAndOnlyHeaderDataAndEndChunks)
{
    const auto folder = juce::File (VELMORA_SOURCE_DIR).getChildFile ("resources");

    for (const auto& image : images)
    {
        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (image.file).loadFileAsData (file)) << image.file;

        const auto chunks = readChunks (file);
        // Also guarantees that front() and back() below have an element to return.
        ASSERT_GE (chunks.size(), 3u) << image.file;
        EXPECT_EQ (chunks.front().type, "IHDR") << image.file;
        EXPECT_EQ (chunks.back().type, "IEND") << image.file;
        for (size_t i = 1; i + 1 < chunks.size(); ++i)
            EXPECT_EQ (chunks[i].type, "IDAT") << image.file << " has a " << chunks[i].type << " chunk";

        const auto* header = static_cast<const juce::uint8*> (chunks.front().data.getData());
        // Must hold before the fields are read, the last of them at offset 12.
        ASSERT_EQ (chunks.front().data.getSize(), 13u);
        EXPECT_EQ (bigEndian (header), image.width) << image.file;
        EXPECT_EQ (bigEndian (header + 4), image.height) << image.file;
        EXPECT_EQ (header[8], 8) << image.file << ": bit depth";
        EXPECT_EQ (header[9], image.colourType) << image.file << ": colour type";
        EXPECT_EQ (header[12], 0) << image.file << ": interlaced";

        // What is embedded is exactly what is in the folder.
        int size = 0;
        const auto* embedded = BinaryData::getNamedResource (image.resource, size);
        ASSERT_NE (embedded, nullptr) << image.resource;
        EXPECT_EQ (static_cast<size_t> (size), file.getSize());
        EXPECT_EQ (std::memcmp (embedded, file.getData(), file.getSize()), 0) << image.resource;
    }
}

TEST (Artwork, ResourceListIsInTableOrderWithItsFileNames)
{
    // Fatal, because the loop below indexes the table by the list's size.
    ASSERT_EQ (BinaryData::namedResourceListSize, static_cast<int> (std::size (images)));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], images[i].resource);
        EXPECT_STREQ (BinaryData::originalFilenames[i], images[i].file);
    }
}

TEST (Artwork, LookupsFindResourcesByNameOnly)
{
    int size = -1;
    const auto* panel = BinaryData::getNamedResource ("panel_clean_png", size);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (size, BinaryData::panel_clean_pngSize);
    EXPECT_EQ (panel, BinaryData::panel_clean_png);
    // The hex escape ends at P, which is no hex digit, so the literal starts with exactly the four
    // bytes compared.
    EXPECT_EQ (std::memcmp (panel, "\x89PNG", 4), 0);

    const char* const unknownNames[] = { "panel_clean.png", "", "PANEL_CLEAN_PNG", "nothing", nullptr };
    for (int i = 0; i < static_cast<int> (std::size (unknownNames)); ++i)
    {
        // Reset to -1 so that the 0 expected below can only come from the failed lookup itself.
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (unknownNames[i], size), nullptr) << "name #" << i;
        EXPECT_EQ (size, 0) << "name #" << i;
    }

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("toggle_ball_png"), "toggle_ball.png");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("toggle_ball.png"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("nothing"), nullptr);
}

TEST (Artwork, ResourceNamesHashToDistinctValues)
{
    std::set<juce::uint32> hashes;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        juce::uint32 hash = 0;
        for (const auto* c = BinaryData::namedResourceList[i]; *c != 0; ++c)
            hash = 31 * hash + static_cast<juce::uint32> (static_cast<juce::int32> (static_cast<signed char> (*c)));
        hashes.insert (hash);
    }

    // A set drops duplicates, so two names sharing a hash would leave it smaller than the table.
    EXPECT_EQ (hashes.size(), std::size (images));
}
