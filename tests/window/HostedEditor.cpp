#include "tests/window/HostedEditor.h"

#include "tools/render/ScreenCapture.h"

namespace
{
    // JUCE's VST 3 host keeps the component's state base64-encoded in an element of its own.
    const char* const hostStateTag = "VST3PluginState";
    const char* const componentStateTag = "IComponent";
} // namespace

void HostedEditor::SetUp()
{
    juce::String error;
    plugin = velmora::host::PluginLoader::load (juce::File (VELMORA_TEST_PLUGIN), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());
}

void HostedEditor::TearDown()
{
    close();
    plugin.reset();
}

void HostedEditor::open()
{
    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (400);
}

void HostedEditor::close()
{
    // JUCE 7's hosting window answers a configure event of the plug-in's window with a
    // message that points at itself; deleted before that message runs, it is used after
    // being freed (AddressSanitizer shows it). Hidden first, it takes them in while it lives.
    if (editor != nullptr)
    {
        editor->setVisible (false);
        pump (20);
    }

    editor.reset();
    pump (30);
}

void HostedEditor::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::MemoryBlock HostedEditor::hostState()
{
    juce::MemoryBlock block;
    plugin->getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> HostedEditor::pluginState()
{
    const auto wrapped = hostState();
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), static_cast<int> (wrapped.getSize())))
        if (auto* child = xml->getChildByName (componentStateTag))
            component.fromBase64Encoding (child->getAllSubText());

    return juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
}

void HostedEditor::restoreWithScale (const juce::var& scale)
{
    auto tree = pluginState();
    ASSERT_NE (tree, nullptr);
    if (scale.isVoid())
        tree->removeAttribute ("uiScale");
    else
        tree->setAttribute ("uiScale", scale.toString());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree, block);
    juce::XmlElement host (hostStateTag);
    host.createNewChildElement (componentStateTag)->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (host, wrapped);
    plugin->setStateInformation (wrapped.getData(), static_cast<int> (wrapped.getSize()));
    pump (50);
}

juce::AudioProcessorParameter& HostedEditor::parameter (const char* id)
{
    auto* found = velmora::host::PluginLoader::findParameter (*plugin, id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no hosted parameter ") + id);
    return *found;
}

juce::String HostedEditor::size() const
{
    return editor == nullptr ? juce::String ("none") : juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight());
}

juce::Image HostedEditor::capture()
{
    juce::String error;
    auto image = velmora::render::ScreenCapture::grab (editor->getScreenBounds(), error);
    EXPECT_TRUE (image.isValid()) << error;
    return image;
}

void HostedEditor::xdotool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    ASSERT_TRUE (process.start (command)) << "xdotool is missing (tools/install-deps.sh test)";
    process.waitForProcessToFinish (10000);
    ASSERT_EQ (process.getExitCode(), 0u) << process.readAllProcessOutput();
}
