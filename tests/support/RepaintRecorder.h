#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::test
{
    /** Records every repaint request that reaches a component, its own and those its visible
        children pass up, in its coordinates, without a window or a paint. It stands in for the
        component's cached image, which the component owns: create it with attachTo.
        The component then paints nothing itself, so use it for counting only.
    */
    class RepaintRecorder : public juce::CachedComponentImage
    {
    public:
        static RepaintRecorder& attachTo (juce::Component& component)
        {
            auto* recorder = new RepaintRecorder (component);
            component.setCachedComponentImage (recorder);
            return *recorder;
        }

        void clear()
        {
            requests = 0;
            areas.clear();
        }

        int requests = 0;
        juce::RectangleList<int> areas;

        void paint (juce::Graphics&) override {}

        bool invalidateAll() override
        {
            return invalidate (owner.getLocalBounds());
        }

        bool invalidate (const juce::Rectangle<int>& area) override
        {
            ++requests;
            areas.add (area);
            return true;
        }

        void releaseResources() override {}

    private:
        explicit RepaintRecorder (juce::Component& component)
            : owner (component) {}

        juce::Component& owner;
    };
} // namespace velmora::test
