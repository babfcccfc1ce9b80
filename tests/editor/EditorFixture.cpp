/*
 * Builds a processor while HOME points at a new temporary directory, and puts the old HOME back
 * afterwards. The order is the contract: HOME changes before the processor exists, and the
 * processor is gone before HOME and the directory are.
 */
#include "tests/editor/EditorFixture.h"

void EditorFixture::SetUp()
{
    previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    home = juce::File::createTempFile ("velmora-gui-home");
    ASSERT_TRUE (home.createDirectory());
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    processor = std::make_unique<VelmoraAudioProcessor>();
}

void EditorFixture::TearDown()
{
    processor.reset();
    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

std::unique_ptr<VelmoraAudioProcessorEditor> EditorFixture::openEditor()
{
    return std::unique_ptr<VelmoraAudioProcessorEditor> (
        dynamic_cast<VelmoraAudioProcessorEditor*> (processor->createEditor()));
}

juce::MemoryBlock EditorFixture::state()
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}

void EditorFixture::setStoredScale (const juce::var& value)
{
    // No undo manager is passed, and the var keeps its type, so text and numbers can both be
    // stored.
    processor->parameters.state.setProperty (VelmoraAudioProcessorEditor::uiScaleProperty, value, nullptr);
}

float EditorFixture::parameterValue (const char* id)
{
    // A choice reads as its index: "Output +10" gives 2.
    return processor->parameters.getRawParameterValue (id)->load();
}

void EditorFixture::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
