#pragma once

#include "tools/host/PluginLoader.h"

#include <gtest/gtest.h>

// One freshly loaded instance of the built bundle per test, as a DAW creates it.
class HostFixture : public testing::Test
{
public:
    static juce::File builtBundle();

protected:
    void SetUp() override;
    void TearDown() override;

    juce::AudioProcessorParameter& parameter (const char* id);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
