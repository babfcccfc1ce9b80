/*
 * Loads the built bundle for each test, prepared for 48 kHz and blocks of 512, and drops it
 * afterwards.
 */
#include "tests/host/HostFixture.h"

juce::File HostFixture::builtBundle()
{
    return juce::File (VELMORA_TEST_PLUGIN);
}

void HostFixture::SetUp()
{
    juce::String error;
    plugin = velmora::host::PluginLoader::load (builtBundle(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
}

void HostFixture::TearDown()
{
    plugin.reset();
}

juce::AudioProcessorParameter& HostFixture::parameter (const char* id)
{
    auto* found = velmora::host::PluginLoader::findParameter (*plugin, id);
    // An unknown id stops the test with its name, as a reference cannot be null.
    if (found == nullptr)
        throw std::runtime_error (std::string ("no hosted parameter ") + id);
    return *found;
}
