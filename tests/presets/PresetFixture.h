#pragma once

#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace juce
{
    inline void PrintTo (const String& text, std::ostream* out)
    {
        *out << '"' << text << '"';
    }
    inline void PrintTo (const StringArray& list, std::ostream* out)
    {
        *out << "[" << list.joinIntoString ("|") << "]";
    }
    inline void PrintTo (const MemoryBlock& data, std::ostream* out)
    {
        *out << data.getSize() << " bytes: " << data.toString();
    }
} // namespace juce

// The names of everything in a folder, sorted and joined by "|", so a failure shows them.
juce::String folderContents (const juce::File& folder);

// Records what a processor announces to its host: value changes and gestures.
class HostNotifications : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        enum Kind
        {
            change,
            gestureBegin,
            gestureEnd
        };
        Kind kind;
        int index;
        float value;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    int changes() const;
    std::vector<Event> events;
};

// A temporary HOME, set before any processor is built, so the preset folder is
// ~/.config/Quillbrook/Velmora/Presets inside it.
class PresetFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<VelmoraAudioProcessor> makeProcessor();
    VelmoraAudioProcessor& processor();

    juce::File presetFolder() const;
    juce::File writePreset (const juce::String& fileName, const juce::String& text);

    juce::RangedAudioParameter& parameter (VelmoraAudioProcessor&, const char* id);
    float plain (VelmoraAudioProcessor&, const char* id);
    void setPlain (VelmoraAudioProcessor&, const char* id, float value);
    juce::StringArray names (const VelmoraAudioProcessor&) const; // catalogue names
    juce::String currentName (const VelmoraAudioProcessor&) const;

    juce::File home;
    std::unique_ptr<VelmoraAudioProcessor> main;

private:
    juce::String previousHome;
};
