/*
 * Shows a plug-in's editor in a real window, feeds the plug-in demo audio, replays pointer clicks
 * and saves the screen area of the editor as a PNG. parse fills the options; run brings up a
 * display, stores the options in file-level variables and enters the JUCE message loop. There
 * initialise opens plug-in and editor, timers step through the clicks, and capture writes the
 * file. Success and failure both end in finish, which closes everything and leaves the process.
 * Audio is processed on a thread of its own, while the editor and the timers stay on the message
 * thread.
 */
#include "tools/render/ScreenshotJob.h"

#include "engine/ParameterDefinitions.h"
#include "tools/host/PluginLoader.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/ScreenCapture.h"
#include "tools/render/VirtualDisplay.h"
#include "ui/Faceplate.h"

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <iostream>
#include <thread>

namespace velmora::render
{
    namespace
    {
        constexpr double sampleRate = DemoSignal::sampleRate;
        constexpr int blockSize = 512;
        constexpr int settleMs = 1500;     // first paints, the lamp's fade-in and a few beats of the needle
        constexpr int clickSettleMs = 800; // a menu or dialog opening after a click
        constexpr int virtualScreenWidth = 2560, virtualScreenHeight = 1440;

        // Feeds the demo, looped, to the main and the side-chain input at the
        // pace of real time, as a host's audio thread would.
        class AudioFeed
        {
        public:
            // Holds the plug-in by reference, so the feed must be stopped before the plug-in is
            // destroyed.
            explicit AudioFeed (juce::AudioPluginInstance& p)
                : plugin (p), signal (DemoSignal::make()) {}
            ~AudioFeed()
            {
                stop();
            }

            void start()
            {
                // Set before the thread exists; otherwise run could find it false and return at
                // once.
                running = true;
                thread = std::thread ([this]
                                      { run(); });
            }

            // Once this returns, no processBlock call is under way. A second call finds nothing to
            // join, which matters because close calls it and the destructor calls it again.
            void stop()
            {
                running = false;
                if (thread.joinable())
                    thread.join();
            }

        private:
            void run()
            {
                // processBlock reads its inputs from the same buffer it writes its outputs to, so
                // the buffer needs the larger of the two channel counts.
                const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
                // Input bus 1 follows the main input in the shared buffer: after a stereo main
                // input, the side-chain starts at channel 2.
                const auto keyOffset = plugin.getChannelIndexInProcessBlockBuffer (true, 1, 0);
                juce::AudioBuffer<float> block (channels, blockSize);
                juce::MidiBuffer midi;
                int position = 0;

                // The length of one block in whole microseconds; at 48000 Hz, for example, 512
                // samples make 10666.
                const auto period = std::chrono::microseconds (static_cast<long long> (1.0e6 * blockSize / sampleRate));
                auto next = std::chrono::steady_clock::now();

                while (running)
                {
                    // The last call left the plug-in's output in the buffer, and channels not
                    // filled below must go in silent.
                    block.clear();
                    // position carries over from block to block and wraps inside one: with a demo
                    // of 1000 samples, a block starting at 600 plays 400 samples, goes back to 0
                    // and leaves position at 112.
                    for (int i = 0; i < blockSize; ++i, position = (position + 1) % signal.getNumSamples())
                        for (int c = 0; c < 2; ++c)
                        {
                            const auto sample = signal.getSample (c, position);
                            block.setSample (c, i, sample);
                            if (keyOffset >= 0 && keyOffset + c < channels)
                                block.setSample (keyOffset + c, i, sample);
                        }

                    plugin.processBlock (block, midi);

                    // The deadline moves on by a fixed step and not from the current time, so the
                    // time spent in processBlock does not slow the pace. After a late block the
                    // sleep returns at once until the feed has caught up.
                    next += period;
                    std::this_thread::sleep_until (next);
                }
            }

            juce::AudioPluginInstance& plugin;
            juce::AudioBuffer<float> signal;
            std::atomic<bool> running { false };
            std::thread thread;
        };

        juce::String writePng (const juce::Image& image, const juce::File& file)
        {
            // Next to the target and renamed, so a failed write leaves no file.
            juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
            {
                // The inner block closes the stream before the rename, since Windows does not
                // replace a file with one that is still open.
                juce::FileOutputStream stream (temporary.getFile());
                if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
                    return "cannot write " + file.getFullPathName();
                // Buffered bytes may reach the disk only here, so a full disk can show up after
                // writeImageToStream has reported success.
                stream.flush();
                if (stream.getStatus().failed())
                    return "cannot write " + file.getFullPathName();
            }

            if (! temporary.overwriteTargetFileWithTemporary())
                return "cannot write " + file.getFullPathName();

            return {};
        }

        // JUCE creates the application through a plain function pointer without arguments, so run
        // hands over its options and display through these variables.
        ScreenshotJob::Options jobOptions;
        // Stays 1 until the PNG is in place, so a job that ends early for whatever reason counts
        // as failed.
        int exitStatus = 1;
        // Points at a local variable of run, which is still on the stack while the message loop
        // runs.
        VirtualDisplay* ownDisplay = nullptr;

        // Owns the plug-in, its audio feed and its editor for the length of the job. JUCE calls
        // its public methods on the message thread.
        class ScreenshotApplication : public juce::JUCEApplicationBase
        {
        public:
            const juce::String getApplicationName() override
            {
                return "velmora-render";
            }
            const juce::String getApplicationVersion() override
            {
                return VELMORA_VERSION;
            }
            bool moreThanOneInstanceAllowed() override
            {
                // With false, JUCE would hand a second process's command line to the one already
                // running and end the second.
                return true;
            }
            void anotherInstanceStarted (const juce::String&) override {}
            void suspended() override {}
            void resumed() override {}
            void systemRequestedQuit() override
            {
                finish ("interrupted");
            }
            void unhandledException (const std::exception*, const juce::String&, int) override {}

            void initialise (const juce::String&) override
            {
                // finish does not return to its caller: it ends the process, here and wherever
                // else it is called.
                if (auto error = open(); error.isNotEmpty())
                    return finish (error);

                // A timer and not a sleep: the message loop has to keep running for the editor to
                // paint while it settles.
                juce::Timer::callAfterDelay (settleMs, [this]
                                             { clickThenCapture (0); });
            }

            void shutdown() override
            {
                close();
            }

        private:
            // Builds everything up to a visible editor, or returns a message. What exists by then
            // stays in the members, and close, reached through finish, takes it down.
            juce::String open()
            {
                juce::String error;
                plugin = host::PluginLoader::load (jobOptions.plugin, sampleRate, blockSize, error);
                if (plugin == nullptr)
                    return error;

                // Bus layouts may change only while the plug-in is not prepared, so this comes
                // before prepareToPlay. If the plug-in refuses the layout the job goes on, as
                // AudioFeed asks for the channel counts actually in force.
                auto layout = plugin->getBusesLayout();
                if (layout.inputBuses.size() >= 2)
                {
                    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
                    plugin->setBusesLayout (layout);
                }

                // Keyed from the side-chain, so the chip's dot shows the key arriving.
                if (auto* external = host::PluginLoader::findParameter (*plugin, parameter::scExternal.id))
                    external->setValueNotifyingHost (1.0f);

                // The feed's thread calls processBlock as soon as it starts, so the plug-in must
                // be prepared first.
                plugin->prepareToPlay (sampleRate, blockSize);
                feed = std::make_unique<AudioFeed> (*plugin);
                feed->start();

                if (! plugin->hasEditor())
                    return "the plug-in has no editor";

                // The caller owns the editor that createEditorIfNeeded returns, hence the
                // unique_ptr.
                editor.reset (plugin->createEditorIfNeeded());
                if (editor == nullptr)
                    return "the plug-in's editor could not be created";

                editor->setTopLeftPosition (0, 0);
                // Style flags of 0 ask for a window without title bar or border, so the editor's
                // bounds hold its own pixels alone.
                editor->addToDesktop (0);
                editor->setVisible (true);

                // A scale of 0 keeps the size the editor opened at. Otherwise the size comes from
                // the faceplate's: a width of 1000 at 0.4 would become 400.
                if (jobOptions.scale > 0.0f)
                    editor->setSize (juce::roundToInt (static_cast<float> (Faceplate::editorWidth) * jobOptions.scale),
                                     juce::roundToInt (static_cast<float> (Faceplate::editorHeight) * jobOptions.scale));

                return {};
            }

            // Real pointer clicks through the X server (xdotool), as a user would make them:
            // the editor's own windows, menus and dialogs answer them.
            void clickThenCapture (int index)
            {
                // Each call makes one click and schedules the next index. With two clicks it runs
                // for 0 and 1, and the call with 2 captures; with none it captures straight away.
                if (index >= jobOptions.clicks.size())
                    return capture();

                // Clicks count from the editor's top left corner and xdotool wants screen
                // positions. The corner is read anew for each click, in case the window has moved.
                const auto at = editor->getScreenPosition() + jobOptions.clicks[index];
                juce::ChildProcess xdotool;
                // The exit code is asked for last, once the process is known to have ended. A
                // missing program, ten seconds without an end and a non-zero code all give the
                // same message.
                if (! xdotool.start (juce::StringArray { "xdotool", "mousemove", juce::String (at.x), juce::String (at.y),
                                                         "click", "1" }) ||
                    ! xdotool.waitForProcessToFinish (10000) || xdotool.getExitCode() != 0)
                    return finish ("--click needs xdotool (Debian package xdotool)");

                // Going back to the message loop lets the editor receive the click and draw its
                // answer before the next step.
                juce::Timer::callAfterDelay (clickSettleMs, [this, index]
                                             { clickThenCapture (index + 1); });
            }

            void capture()
            {
                // ScreenCapture can read nothing outside the screen. A screen size that could not
                // be read is empty and fails this test too.
                const auto area = editor->getScreenBounds();
                const auto screen = ScreenCapture::screenSize();
                if (! screen.contains (area))
                    return finish ("the screen (" + juce::String (screen.getWidth()) + "x" + juce::String (screen.getHeight()) + ") is smaller than the editor (" + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + ")");

                juce::String error;
                const auto image = ScreenCapture::grab (area, error);
                if (image.isNull())
                    return finish (error);

                if (auto writeError = writePng (image, jobOptions.output); writeError.isNotEmpty())
                    return finish (writeError);

                std::cout << jobOptions.output.getFullPathName() << ": editor " << area.getWidth() << "x" << area.getHeight()
                          << "\n";
                // Set only after the PNG has its final name; the empty message below leaves it at
                // 0.
                exitStatus = 0;
                finish ({});
            }

            // The single way out of a running job, with an empty message for success. A message is
            // printed and sets the status to 1.
            void finish (const juce::String& error)
            {
                if (error.isNotEmpty())
                {
                    std::cerr << "velmora-render: " << error << "\n";
                    exitStatus = 1;
                }

                close();

                // JUCE 7's Linux message queue can hold a quit request behind older
                // messages for seconds; everything is closed, so leave now.
                std::cout.flush();
                std::cerr.flush();
                // The server stops after close, because the editor's window needs it until then.
                // It is stopped by hand because _Exit runs no destructors, the one of run's
                // VirtualDisplay included.
                if (ownDisplay != nullptr)
                    ownDisplay->stop();
                std::_Exit (exitStatus);
            }

            // The order matters: the editor refers to its processor and goes first, then the
            // feed's thread ends so that processBlock cannot overlap releaseResources, and the
            // plug-in goes last. The null checks let it run after a failed open, or twice.
            void close()
            {
                editor.reset();
                if (feed != nullptr)
                    feed->stop();
                feed.reset();
                if (plugin != nullptr)
                    plugin->releaseResources();
                plugin.reset();
            }

            // Members are destroyed in reverse, so this order repeats the one in close.
            std::unique_ptr<juce::AudioPluginInstance> plugin;
            std::unique_ptr<AudioFeed> feed;
            std::unique_ptr<juce::AudioProcessorEditor> editor;
        };

        // JUCE takes ownership of the object returned.
        juce::JUCEApplicationBase* createApplication()
        {
            return new ScreenshotApplication();
        }
    } // namespace

    bool ScreenshotJob::wanted (const juce::StringArray& args)
    {
        return args.contains ("--screenshot");
    }

    // Relative paths count from the working directory. A repeated option replaces the earlier
    // value, except --click, which adds one more click. On an error, options may already be partly
    // filled.
    juce::String ScreenshotJob::parse (const juce::StringArray& args, Options& options)
    {
        options.plugin = juce::File (VELMORA_DEFAULT_PLUGIN);
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            if (arg != "--screenshot" && arg != "--scale" && arg != "--plugin" && arg != "--click")
                return arg.startsWith ("--") ? "unknown option for --screenshot: " + arg
                                             : "unexpected argument '" + arg + "' (usage: --screenshot FILE [--scale S] [--click X,Y]...)";

            if (i + 1 >= args.size())
                return arg + " needs a value";

            // Steps past the value, so the loop's own increment lands on the next option.
            const auto value = args[++i];
            if (arg == "--screenshot")
                options.output = cwd.getChildFile (value);
            else if (arg == "--plugin")
                options.plugin = cwd.getChildFile (value);
            else if (arg == "--click")
            {
                // Spaces around the numbers are allowed: "120, 45" gives 120 and 45. "10,20,30"
                // leaves "20,30" for y and fails the digit test, as a minus sign does. Five digits
                // at most keep the values well inside an int.
                const auto x = value.upToFirstOccurrenceOf (",", false, false).trim();
                const auto y = value.fromFirstOccurrenceOf (",", false, false).trim();
                if (! value.contains (",") || x.isEmpty() || y.isEmpty() || ! x.containsOnly ("0123456789") || ! y.containsOnly ("0123456789") || x.length() > 5 || y.length() > 5)
                    return "--click takes editor pixels X,Y, not '" + value + "'";
                options.clicks.add ({ x.getIntValue(), y.getIntValue() });
            }
            else
            {
                // getFloatValue stops at the first character that does not fit, so "0.5x" would
                // read as 0.5; the character test refuses it. Both limits themselves are accepted.
                const auto trimmed = value.trim();
                const auto number = trimmed.getFloatValue();
                const auto isNumber = trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.+-eE") && trimmed.containsAnyOf ("0123456789") && std::isfinite (number);
                if (! isNumber || number < minimumScale || number > maximumScale)
                    return "scale must be a number from 0.4 to 1.0, not '" + value + "'";
                options.scale = number;
            }
        }

        // Checked after the loop, so the order of the options does not matter and the last value
        // given is the one tested.
        if (options.output.isDirectory())
            return "cannot write " + options.output.getFullPathName() + ": it is a folder";
        if (! options.output.getParentDirectory().isDirectory())
            return "cannot write " + options.output.getFullPathName() + ": its folder does not exist";
        // The folder itself must be writable, because writePng puts a temporary file next to the
        // target.
        if (! options.output.getParentDirectory().hasWriteAccess())
            return "cannot write " + options.output.getFullPathName() + ": its folder is not writable";
        // exists and not existsAsFile, because a VST 3 plug-in can be a folder.
        if (! options.plugin.exists())
            return "plug-in not found: " + options.plugin.getFullPathName();

        return {};
    }

    int ScreenshotJob::run (const Options& options, int argc, char* argv[])
    {
        // Opened before JUCE starts, since JUCE connects to the server that DISPLAY names at that
        // time.
        VirtualDisplay display;
        if (auto error = display.open (virtualScreenWidth, virtualScreenHeight); error.isNotEmpty())
        {
            std::cerr << "velmora-render: " << error << "\n";
            return 1;
        }

        jobOptions = options;
        ownDisplay = &display;
        juce::JUCEApplicationBase::createInstance = &createApplication;
#if JUCE_WINDOWS && ! defined(_CONSOLE)
        juce::ignoreUnused (argc, argv);
        const auto status = juce::JUCEApplicationBase::main();
#else
        const auto status = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
#endif
        // Reached only when JUCE ends without finish, which leaves the process directly. A
        // non-zero status from JUCE wins over exitStatus.
        return status != 0 ? status : exitStatus;
    }
} // namespace velmora::render
