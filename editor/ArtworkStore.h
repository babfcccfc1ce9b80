#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace velmora
{
    // The editor's photographs, decoded once and kept while any instance of the plug-in lives
    // (each holds a juce::SharedResourcePointer to the store), so that reopening the editor is
    // quick. Unlike juce::ImageCache it runs no purge timer, which would still be running when a
    // host unloads the module soon after an editor closes. Message thread only.
    class ArtworkStore
    {
    public:
        juce::Image get (const char* data, int size);

    private:
        std::map<const char*, juce::Image> images;
    };
} // namespace velmora
