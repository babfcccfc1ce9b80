#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velmora
{
    /** Switches the key between the compressor's own input and the host's
        side-chain input, with a dot that shows whether a key is arriving.
    */
    class SidechainChip : public juce::Component,
                          public juce::SettableTooltipClient,
                          public juce::Timer
    {
    public:
        static const juce::String offTooltip;
        static const juce::String externalTooltip;

        SidechainChip (juce::RangedAudioParameter& scExternal,
                       std::function<float()> levelDb,
                       std::function<bool()> keyPresent);
        ~SidechainChip() override;

        static int widthFor (int height);

        // The key level mapped to 0..1: -60 dBFS and below give 0, -12 dBFS and above 1.
        static float normalisedLevel (float levelDb);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void timerCallback() override;

        bool isExternal() const noexcept
        {
            return external;
        }
        float getFlash() const noexcept
        {
            return flash;
        }

    private:
        void updateTooltip();

        juce::ParameterAttachment attachment;
        std::function<float()> levelDb;
        std::function<bool()> keyPresent;
        bool external = false;
        bool hover = false;
        bool lastKeyPresent = false;
        float flash = 0.0f; // peak hold of the normalised key level
        double phase = 0.0; // radians, of the amber breathing

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainChip)
    };
} // namespace velmora
