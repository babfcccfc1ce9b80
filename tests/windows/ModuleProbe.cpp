// velmora-module-probe: drives a built module through JUCE's VST 3 hosting
// for the cross-platform tests, so that the Linux and the Windows module can
// be asked the same questions from the same test (the Windows one under wine).
//
//   velmora-module-probe PLUGIN save STATE [ID=TEXT...]  set parameters as typed text, write the host state, show
//   velmora-module-probe PLUGIN show [STATE]             restore STATE if given; print ID=TEXT per parameter
//   velmora-module-probe PLUGIN screenshot PNG           Windows: open the editor on the desktop with audio
//                                                        playing into the module, and capture it
//                                                        (exit status 3: the module has no editor)

#include "tools/host/PluginLoader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace
{
    constexpr int noEditor = 3; // exit status: the module declares no editor

    const char* const parameterIds[] = { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" };

    void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    int fail (const juce::String& message)
    {
        std::cerr << "velmora-module-probe: " << message << "\n";
        return 1;
    }

    int show (juce::AudioPluginInstance& plugin, const juce::File& stateFile)
    {
        if (stateFile != juce::File())
        {
            juce::MemoryBlock state;
            if (! stateFile.loadFileAsData (state))
                return fail ("cannot read " + stateFile.getFullPathName());

            plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            pumpMessages (150);
        }

        for (auto* id : parameterIds)
        {
            auto* parameter = velmora::host::PluginLoader::findParameter (plugin, id);
            std::cout << id << "=" << (parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String ("?")) << "\n";
        }

        return 0;
    }

    int save (juce::AudioPluginInstance& plugin, const juce::File& stateFile, const juce::StringArray& settings)
    {
        for (const auto& setting : settings)
        {
            const auto id = setting.upToFirstOccurrenceOf ("=", false, false);
            auto* parameter = velmora::host::PluginLoader::findParameter (plugin, id);
            if (parameter == nullptr || ! setting.contains ("="))
                return fail ("not a parameter setting: " + setting);

            parameter->setValueNotifyingHost (parameter->getValueForText (setting.fromFirstOccurrenceOf ("=", false, false)));
        }

        pumpMessages (150);
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        if (state.isEmpty() || ! stateFile.replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write the state to " + stateFile.getFullPathName());

        return show (plugin, {});
    }

#if JUCE_WINDOWS
    // Plays a steady tone into the module at the pace of real time, as a host's
    // audio thread would, so that its meter has something to show.
    class ToneFeed
    {
    public:
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 512;
        static constexpr float toneHz = 220.0f;
        static constexpr float toneLevel = 0.5f; // -6 dBFS

        explicit ToneFeed (juce::AudioPluginInstance& p)
            : plugin (p)
        {
            plugin.prepareToPlay (sampleRate, blockSize);
            thread = std::thread ([this]
                                  { run(); });
        }

        ~ToneFeed()
        {
            running = false;
            thread.join();
            plugin.releaseResources();
        }

    private:
        void run()
        {
            const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
            juce::AudioBuffer<float> block (channels, blockSize);
            juce::MidiBuffer midi;
            const auto step = juce::MathConstants<double>::twoPi * toneHz / sampleRate;
            double phase = 0.0;

            const auto period = std::chrono::microseconds (static_cast<long long> (1.0e6 * blockSize / sampleRate));
            auto next = std::chrono::steady_clock::now();

            while (running)
            {
                block.clear();
                for (int i = 0; i < blockSize; ++i, phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi))
                    for (int c = 0; c < juce::jmin (2, channels); ++c)
                        block.setSample (c, i, toneLevel * static_cast<float> (std::sin (phase)));

                plugin.processBlock (block, midi);

                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        juce::AudioPluginInstance& plugin;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    // The editor is the plug-in's own native window inside the host's, so it
    // is read back from the screen, as the user would see it.
    juce::Image captureScreen (juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

        auto* screen = GetDC (nullptr);
        auto* memory = CreateCompatibleDC (screen);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = area.getWidth();
        info.bmiHeader.biHeight = -area.getHeight(); // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        auto* bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

        if (bitmap != nullptr)
        {
            auto* previous = SelectObject (memory, bitmap);
            BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY);
            GdiFlush();

            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto* bgra = static_cast<const juce::uint8*> (bits) + 4 * (y * area.getWidth() + x);
                    pixels.setPixelColour (x, y, juce::Colour (bgra[2], bgra[1], bgra[0]));
                }

            SelectObject (memory, previous);
            DeleteObject (bitmap);
        }

        DeleteDC (memory);
        ReleaseDC (nullptr, screen);
        return image;
    }

    int screenshot (juce::AudioPluginInstance& plugin, const juce::File& pngFile)
    {
        if (! plugin.hasEditor())
        {
            std::cout << "no editor\n";
            return noEditor;
        }

        ToneFeed feed (plugin);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return fail ("the plug-in's editor could not be created");

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (2500); // the first paints, then the display timer's: the lamp's fade-in, the needle's swing

        const auto image = captureScreen (editor->getScreenBounds());
        std::cout << "editor " << editor->getWidth() << "x" << editor->getHeight() << "\n";
        editor.reset();

        pngFile.deleteFile();
        juce::FileOutputStream stream (pngFile);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return fail ("cannot write " + pngFile.getFullPathName());

        return 0;
    }
#endif
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.size() < 2)
        return fail ("usage: velmora-module-probe PLUGIN save STATE [ID=TEXT...] | show [STATE] | screenshot PNG");

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto fileArgument = args.size() > 2 ? here.getChildFile (args[2]) : juce::File();

    juce::String error;
    auto plugin = velmora::host::PluginLoader::load (here.getChildFile (args[0]), 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    int result = 0;
    if (args[1] == "save" && args.size() > 2)
        result = save (*plugin, fileArgument, juce::StringArray (args.begin() + 3, args.size() - 3));
    else if (args[1] == "show")
        result = show (*plugin, fileArgument);
#if JUCE_WINDOWS
    else if (args[1] == "screenshot" && args.size() > 2)
        result = screenshot (*plugin, fileArgument);
#endif
    else
        result = fail ("unknown command: " + args.joinIntoString (" "));

    plugin.reset();
    return result;
}
