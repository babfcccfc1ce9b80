#pragma once

#include "tools/host/PluginLoader.h"

#include <gtest/gtest.h>

#include <functional>

// The built bundle loaded the way a DAW loads it, with its editor opened
// through the plug-in's VST 3 view in a real window at the top-left corner of
// this test's own X screen.
class HostedEditor : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void open();
    void close();
    static void pump (int milliseconds);
    // Runs the message loop until the condition holds or the limit passes; true if it held.
    static bool waitUntil (const std::function<bool()>& condition, int limitMilliseconds = 5000);
    // Until the plug-in's window has the editor's size and the screen shows the same
    // painted pixels for a while: everything asked of the window so far is drawn.
    bool waitUntilDrawn (int limitMilliseconds = 15000);

    juce::MemoryBlock hostState();
    // The plug-in's own state text (the parameter tree as XML).
    std::unique_ptr<juce::XmlElement> pluginState();
    // Restores a state whose tree carries this "uiScale" (void: none).
    void restoreWithScale (const juce::var& scale);

    juce::AudioProcessorParameter& parameter (const char* id);
    juce::String size() const;

    // What the X server shows of the editor's window, once it is drawn.
    juce::Image capture();
    // Real pointer events through the X server.
    static void xdotool (const juce::StringArray& args);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
