#include "tests/window/HostedEditor.h"

#include "tools/render/ScreenCapture.h"

#include <X11/Xlib.h>

#include <cstring>

namespace
{
    // JUCE's VST 3 host keeps the component's state base64-encoded in an element of its own.
    const char* const hostStateTag = "VST3PluginState";
    const char* const componentStateTag = "IComponent";

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);
        if (first.pixelFormat != second.pixelFormat)
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y), static_cast<size_t> (a.getWidth() * first.pixelStride)) != 0)
                return false;

        return true;
    }

    // One colour all over, as a window shows before its first paint.
    bool isBlank (const juce::Image& image)
    {
        const auto first = image.getPixelAt (0, 0);
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                if (image.getPixelAt (x, y) != first)
                    return false;
        return true;
    }

    // The size of the innermost shown window below this one, taking the largest at each
    // level: the plug-in's own view.
    juce::Rectangle<int> innermostWindowSize (::Window window)
    {
        // One connection for the test program: each new one leaves a little of Xlib behind.
        static auto* display = XOpenDisplay (nullptr);
        if (display == nullptr || window == 0)
            return {};

        juce::Rectangle<int> size;
        for (int depth = 0; depth < 8; ++depth)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return {};

            ::Window largest = 0;
            juce::Rectangle<int> largestSize;
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes;
                if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable && attributes.width * attributes.height > largestSize.getWidth() * largestSize.getHeight())
                {
                    largest = children[i];
                    largestSize = { attributes.width, attributes.height };
                }
            }

            if (children != nullptr)
                XFree (children);
            if (largest == 0)
                break;

            size = largestSize;
            window = largest;
        }

        return size;
    }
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
    // A window that never settles (a needle moving with audio) is used as it is then.
    waitUntilDrawn();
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

bool HostedEditor::waitUntil (const std::function<bool()>& condition, int limitMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (limitMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (10);
    }
    return true;
}

bool HostedEditor::waitUntilDrawn (int limitMilliseconds)
{
    // The same pixels for a tenth of a second, and not the blank of a window that was
    // never painted: what was asked of the window has been drawn.
    juce::Image previous;
    auto steadySince = juce::Time::getMillisecondCounter();
    return waitUntil ([this, &previous, &steadySince]
                      {
                          const auto now = juce::Time::getMillisecondCounter();
                          if (editor == nullptr || editor->getPeer() == nullptr)
                              return false;

                          const auto window = reinterpret_cast<::Window> (editor->getPeer()->getNativeHandle());
                          juce::String error;
                          auto shot = innermostWindowSize (window) == editor->getLocalBounds()
                                          ? velmora::render::ScreenCapture::grab (editor->getScreenBounds(), error)
                                          : juce::Image();

                          if (! shot.isValid() || isBlank (shot) || ! samePixels (shot, previous))
                              steadySince = now;

                          previous = std::move (shot);
                          return previous.isValid() && now - steadySince >= 100; },
                      limitMilliseconds);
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
    waitUntilDrawn();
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
