/*
 * Declares a two-state chip bound to one parameter through a ParameterAttachment. The two strings
 * given to the constructor are the tooltips for the linked and unlinked states, not the captions
 * of the segments.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora
{
    /** Switches stereo linking on and off; two rings, lit while linked. */
    class LinkChip : public juce::Component,
                     public juce::SettableTooltipClient
    {
    public:
        LinkChip (juce::RangedAudioParameter& stereoLink, juce::String onText, juce::String offText);
        ~LinkChip() override;

        static int widthFor (int height);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        bool isLinked() const noexcept
        {
            return linked;
        }

    private:
        void updateTooltip();

        juce::ParameterAttachment attachment;
        juce::String onText;
        juce::String offText;
        // Written only by the attachment's callback, so clicks and host changes take the same
        // route.
        bool linked = false;
        bool hover = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkChip)
    };
} // namespace velmora
