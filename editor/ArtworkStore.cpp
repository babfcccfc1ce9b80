/*
 * Looks images up by the address of their data, and tries decoding again while the stored one is
 * null.
 */
#include "editor/ArtworkStore.h"

namespace velmora
{
    juce::Image ArtworkStore::get (const char* data, int size)
    {
        auto& image = images[data];
        if (image.isNull())
            image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
        return image;
    }
} // namespace velmora
