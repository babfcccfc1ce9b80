#pragma once

#include "editor/VelmoraAudioProcessorEditor.h"

#include <gtest/gtest.h>

// A processor in a temporary HOME (its preset folder is read at construction)
// and the editor a host would open on it.
class EditorFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<VelmoraAudioProcessorEditor> openEditor();
    juce::MemoryBlock state();
    void setStoredScale (const juce::var& value);
    float parameterValue (const char* id); // in parameter units

    // Runs the message loop for a while, so timers tick and repaints happen.
    static void pump (int milliseconds);

    std::unique_ptr<VelmoraAudioProcessor> processor;

private:
    juce::File home;
    juce::String previousHome;
};
