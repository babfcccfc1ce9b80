#pragma once

#include "controls/PhotoKnobArt.h"
#include "controls/ToggleSwitch.h"
#include "editor/VelmoraAudioProcessorEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Shared by the control tests: the art sets as the editor builds them, the
// real parameter layout, drawing to images, and a real window that takes
// mouse events the way the platform delivers them.
namespace controlstest
{
    PhotoKnobArt gainArt();
    PhotoKnobArt peakArt();
    ToggleSwitch::Art toggleArt();

    /** The plug-in's parameter layout in a real value tree, without the processor's engine. */
    class ParameterHost : public juce::AudioProcessor
    {
    public:
        ParameterHost();
        using juce::AudioProcessor::processBlock;

        juce::RangedAudioParameter& parameter (const char* id);

        const juce::String getName() const override
        {
            return "ParameterHost";
        }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override
        {
            return 0.0;
        }
        bool acceptsMidi() const override
        {
            return false;
        }
        bool producesMidi() const override
        {
            return false;
        }
        juce::AudioProcessorEditor* createEditor() override
        {
            return nullptr;
        }
        bool hasEditor() const override
        {
            return false;
        }
        int getNumPrograms() override
        {
            return 1;
        }
        int getCurrentProgram() override
        {
            return 0;
        }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override
        {
            return {};
        }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioProcessorValueTreeState parameters;
    };

    /** Counts the change gestures a parameter reports, as a host would see them. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter&);
        ~GestureCounter() override;

        void parameterValueChanged (int, float) override
        {
            ++changes;
        }
        void parameterGestureChanged (int, bool starting) override;

        juce::AudioProcessorParameter& parameter;
        int begins = 0, ends = 0, changes = 0;
        bool open = false;
        bool changedOutsideGesture = false;
    };

    /** The real faceplate, recording where it is asked to paint. */
    struct RecordingFaceplate : VelmoraAudioProcessorEditor::FaceplateComponent
    {
        void paint (juce::Graphics& g) override
        {
            painted.add (g.getClipBounds());
            FaceplateComponent::paint (g);
        }

        juce::RectangleList<int> painted;
    };

    /** A faceplate on the desktop; events go in through its peer, like real ones. */
    class PanelWindow
    {
    public:
        PanelWindow();
        ~PanelWindow();

        void add (juce::Component& control, juce::Rectangle<int> bounds);

        void move (juce::Point<float> panelPos, int mods = 0);
        void press (juce::Point<float> panelPos, int mods = 0);
        void drag (juce::Point<float> panelPos, int mods = 0);
        void release (juce::Point<float> panelPos, int mods = 0);
        void click (juce::Point<float> panelPos, int mods = 0);
        void wheel (juce::Point<float> panelPos, float deltaX, float deltaY, bool reversed = false);
        bool key (const juce::KeyPress&); // to whatever has keyboard focus
        void pause (int milliseconds)
        {
            timeMs += milliseconds;
        }

        /** Waits until the window is on screen and has painted what it was first asked to. */
        void settle();

        /** Paints whatever is pending now and returns what the faceplate painted. */
        juce::RectangleList<int> flushRepaints();

        RecordingFaceplate faceplate;

    private:
        void send (juce::Point<float> panelPos, juce::ModifierKeys mods);

        juce::int64 timeMs = 0;
    };

    /** Draws a component alone into a transparent image, scaled. */
    juce::Image render (juce::Component&, float scale = 1.0f);

    /** Draws a panel area (panel pixels) of a component tree, scaled, as the editor's transform does. */
    juce::Image renderArea (juce::Component& root, juce::Rectangle<int> area, float scale);

    /** Writes into the build tree's artefacts folder; returns the file. */
    juce::File savePng (const juce::Image&, const juce::String& name);

    /** Bilinear sample, pixel centres at +0.5. */
    juce::Colour sample (const juce::Image&, float x, float y);
    float luminance (juce::Colour);
    /** Luminance of a pixel composited over black. */
    float brightness (juce::Colour);
} // namespace controlstest
