// velmora-bench-editor (also velmora-bench --editor): what the editor costs. Time to open it
// (first, with the images still to decode, and again from the image cache), time per display
// tick and per full repaint at scales 0.4, 0.6 and 1.0 with the needle moving (and the first
// repaint at a size, which resamples the panel photograph for it), repaints per
// second while idle (must be 0), message-thread CPU per second with the needle moving, and
// the memory of an open editor. Runs in a window on a private X server.
#include "bench/HeapMeter.h"
#include "editor/VelmoraAudioProcessorEditor.h"
#include "tools/render/VirtualDisplay.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
    constexpr float scales[] = { 0.4f, 0.6f, 1.0f };

    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    // Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
    // of the two middle values: with 60 samples it is index 30, the 31st smallest.
    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }

    // User plus system time of the calling thread alone. Taken on the message thread, it leaves
    // out the thread that MovingNeedle runs beside it.
    double threadCpuMs()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    }

    // The second field of statm counts resident pages, so 25600 pages of 4096 bytes come out as
    // 102400 KiB.
    long residentKilobytes()
    {
        const auto statm = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", {});
        return static_cast<long> (statm[1].getLargeIntValue() * sysconf (_SC_PAGESIZE) / 1024);
    }

    // Gives timers, repaints and window events their turn for this long. It has to be called on
    // the message thread, and nothing posted to that thread runs between calls.
    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Lies over the whole panel and strip and counts how often any of it is painted.
    struct PaintCounter : juce::Component
    {
        PaintCounter()
        {
            // Clicks fall through to the controls underneath, so the probe changes nothing but the
            // painting.
            setInterceptsMouseClicks (false, false);
        }
        void paint (juce::Graphics&) override
        {
            ++paints;
        }
        // A plain int is enough, because paint and the code that reads and resets the count both
        // run on the message thread.
        int paints = 0;
    };

    // The processor's needle, moving as under music: a new block every 10 ms.
    class MovingNeedle
    {
    public:
        explicit MovingNeedle (VelmoraAudioProcessor& p)
            : processor (p)
        {
            // Started in the constructor's body, when the processor reference and the running flag
            // are already initialised, since the loop uses both at once.
            thread = std::thread ([this]
                                  {
                                      for (int n = 0; running; ++n)
                                      {
                                          const auto t = n * 0.01f;
                                          // With t in seconds the needle swings between 0.2 and
                                          // 1.0. The velocity is the derivative of the position:
                                          // 0.4 times 5 gives the 2.0 in front of the cosine.
                                          processor.needlePosition.store (0.6f + 0.4f * std::sin (t * 5.0f));
                                          processor.needleVelocity.store (2.0f * std::cos (t * 5.0f));
                                          // Raised after both stores and with release order, so a
                                          // reader that acquires the new number also sees the
                                          // position and velocity that belong to it.
                                          processor.meterSequence.fetch_add (1, std::memory_order_release);
                                          std::this_thread::sleep_for (std::chrono::milliseconds (10));
                                      } });
        }

        // Waits for the loop to see the flag, which can take one sleep of 10 ms. The processor
        // must still exist until then, so a needle has to be declared after it.
        ~MovingNeedle()
        {
            running = false;
            thread.join();
        }

    private:
        VelmoraAudioProcessor& processor;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    std::unique_ptr<VelmoraAudioProcessorEditor> openAt (VelmoraAudioProcessor& processor, float scale)
    {
        // The scale is in the state before the editor is created, so it is there to be read during
        // construction. The null argument keeps the change out of any undo history.
        processor.parameters.state.setProperty ("uiScale", static_cast<double> (scale), nullptr);
        return std::unique_ptr<VelmoraAudioProcessorEditor> (dynamic_cast<VelmoraAudioProcessorEditor*> (processor.createEditor()));
    }

    // The first block has to stay first: images are decoded once per process, and any earlier
    // editor would turn its figures into cached ones.
    void run()
    {
        VelmoraAudioProcessor processor;

        std::printf ("Editor (message thread; software renderer on a private X server)\n");

        // Opening: construction plus the first full frame, which decodes the images on first use.
        {
            // Both baselines are taken before the editor exists, so the later differences are
            // growth and not totals.
            const auto heapBefore = HeapMeter::liveBytes();
            const auto rssBefore = residentKilobytes();
            const auto start = nowMs();
            auto editor = openAt (processor, 0.6f);
            const auto built = nowMs();
            juce::Image frame (juce::Image::RGB, editor->getWidth(), editor->getHeight(), false);
            {
                juce::Graphics g (frame);
                // Paints the editor and its children straight into an image, without a window, so
                // the time holds no waiting for the X server.
                editor->paintEntireComponent (g, true);
            }
            const auto painted = nowMs();
            std::printf ("  open, images not yet decoded: %.1f ms to construct, %.1f ms with the first frame at 0.6\n",
                         built - start, painted - start);
            std::printf ("  memory of an open editor: %.1f MiB heap (decoded images included), %.1f MiB resident\n",
                         static_cast<double> (HeapMeter::liveBytes() - heapBefore) / 1048576.0,
                         static_cast<double> (residentKilobytes() - rssBefore) / 1024.0);
        }

        {
            std::vector<double> construct, withFrame;
            std::size_t heap = 0;
            for (int i = 0; i < 15; ++i)
            {
                const auto heapBefore = HeapMeter::liveBytes();
                const auto start = nowMs();
                auto editor = openAt (processor, 0.6f);
                construct.push_back (nowMs() - start);
                // Read before the frame image is allocated, so the image is not counted. Each pass
                // overwrites the value, and the last one is printed.
                heap = HeapMeter::liveBytes() - heapBefore;
                juce::Image frame (juce::Image::RGB, editor->getWidth(), editor->getHeight(), false);
                juce::Graphics g (frame);
                editor->paintEntireComponent (g, true);
                // Counts from the same start as the construction time, so it includes
                // construction. The editor is destroyed at the end of the pass, before the next
                // one opens.
                withFrame.push_back (nowMs() - start);
            }
            std::printf ("  open again, images from the cache: %.2f ms to construct, %.1f ms with the first frame (median of 15)\n",
                         median (construct), median (withFrame));
            std::printf ("  memory of a further open editor, images shared: %.0f KiB heap\n", static_cast<double> (heap) / 1024.0);
        }

        // Per tick and per full repaint, with the needle moving.
        for (auto scale : scales)
        {
            auto editor = openAt (processor, scale);
            juce::Image frame (juce::Image::RGB, editor->getWidth(), editor->getHeight(), false);
            // The first repaint at this size is timed apart from the loop, because its one-time
            // resampling does not belong among the repeated repaints.
            const auto firstStart = nowMs();
            {
                juce::Graphics g (frame);
                editor->paintEntireComponent (g, true);
            }
            const auto firstRepaint = nowMs() - firstStart;

            std::vector<double> ticks, repaints;
            for (int i = 0; i < 60; ++i)
            {
                // Steps the needle by hand, 0.3 radians per pass, so 60 passes cover nearly three
                // swings. The new sequence number marks each position as fresh data for the tick.
                processor.needlePosition.store (0.6f + 0.4f * std::sin (static_cast<float> (i) * 0.3f));
                processor.meterSequence.fetch_add (1, std::memory_order_release);
                const auto start = nowMs();
                // Called directly instead of through the timer, so the measurement holds the
                // tick's own work and no waiting for the message loop.
                editor->timerCallback();
                // Milliseconds times 1000 gives the microseconds that the table prints for ticks.
                ticks.push_back ((nowMs() - start) * 1000.0);

                const auto paintStart = nowMs();
                juce::Graphics g (frame);
                editor->paintEntireComponent (g, true);
                repaints.push_back (nowMs() - paintStart);
            }
            std::printf ("  scale %.1f (%dx%d): %.1f us per display tick, %.2f ms per full repaint (medians of 60), %.2f ms for the first at this size\n",
                         static_cast<double> (scale), editor->getWidth(), editor->getHeight(), median (ticks), median (repaints), firstRepaint);
        }

        // What the bench's own message loop costs with no editor open, taken off the figures below.
        double pumpCpu = 0.0;
        {
            // The needle thread runs here too, so this baseline is taken under the same load as
            // the measurements with a window open.
            MovingNeedle needle (processor);
            // Lets messages left over from the earlier parts drain before the clock is read.
            pump (300);
            const auto cpuStart = threadCpuMs();
            pump (3000);
            // Three seconds of pumping divided by 3 gives milliseconds of CPU per second.
            pumpCpu = (threadCpuMs() - cpuStart) / 3.0;
        }
        std::printf ("  the bench's own message loop, no editor open: %.1f ms CPU per second (taken off below)\n", pumpCpu);

        // In a real window: repaints while idle, and CPU with the needle moving.
        for (auto scale : scales)
        {
            auto editor = openAt (processor, scale);
            PaintCounter panelProbe, stripProbe;
            // A child's bounds are relative to its parent, so the parent's local bounds make the
            // probe cover all of it.
            panelProbe.setBounds (editor->faceplate.getLocalBounds());
            stripProbe.setBounds (editor->presetBar.getLocalBounds());
            // A probe painted on top is repainted whenever a part of its parent beneath it is,
            // which is how it sees repaints that it did not ask for.
            editor->faceplate.addAndMakeVisible (panelProbe);
            editor->presetBar.addAndMakeVisible (stripProbe);
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);

            pump (2500); // the lamp fades in and the needle comes to rest
            // Drops the paints caused by opening the window, so that only those of the idle period
            // count.
            panelProbe.paints = stripProbe.paints = 0;
            pump (3000);
            const auto idlePaints = (panelProbe.paints + stripProbe.paints) / 3.0;

            double cpu = 0.0;
            int paints = 0;
            {
                // This inner scope ends the needle thread before the figures are printed and the
                // probes are detached.
                MovingNeedle needle (processor);
                pump (300);
                // Only the panel probe is used from here on; repaints of the preset strip do not
                // enter the moving figure.
                panelProbe.paints = 0;
                const auto cpuStart = threadCpuMs();
                pump (3000);
                // The baseline is a separate measurement, so noise can push the difference below
                // zero; it is held at 0. For example, 60 ms over three seconds with a baseline of
                // 2 gives 20 - 2 = 18 ms per second.
                cpu = std::max (0.0, (threadCpuMs() - cpuStart) / 3.0 - pumpCpu);
                paints = panelProbe.paints;
            }

            // One second has 1000 ms, so dividing by 10 turns ms per second into percent: 18 ms is
            // 1.8 %.
            std::printf ("  window at %.1f: %.1f repaints per second idle; needle moving: %.1f ms CPU per second net (%.1f %%), %.0f repaints per second\n",
                         static_cast<double> (scale), idlePaints, cpu, cpu / 10.0, paints / 3.0);
            // The probes are locals of this pass and the editor does not own them, so they are
            // detached while both sides still exist.
            editor->faceplate.removeChildComponent (&panelProbe);
            editor->presetBar.removeChildComponent (&stripProbe);
        }
    }

    // The preset menu of a library of 2000 user presets: building it, and opening it until
    // its window has painted (sub-menus by first letter; they open on hover, not measured).
    void presetMenuFigures()
    {
        const auto home = juce::File::createTempFile ("velmora-bench-home");
        home.createDirectory();
        const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // HOME is switched before the preset folder is looked up and before a processor is built,
        // and put back at the end once both are gone.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        const auto folder = velmora::PresetManager::presetFolderFor ("Velmora");
        folder.createDirectory();
        const char* const starts[] = { "Pad", "Bass", "Vox", "Kick", "Snare", "Mix", "Room", "Tape", "Lead", "Air" };
        for (int i = 0; i < 2000; ++i)
        {
            // Number 13 becomes "Kick 0013". The ten words start with ten different letters, so
            // each letter gets 200 presets.
            const auto name = juce::String (starts[i % 10]) + " " + juce::String (i).paddedLeft ('0', 4);
            folder.getChildFile (name + ".velmora").replaceWithText ("<QuillbrookPreset name=\"" + name + "\"><PARAM id=\"gain\" value=\"55\"/></QuillbrookPreset>");
        }

        {
            // Built after the files are written, so that they are on disk when the library is
            // read. The scope destroys editor and processor before HOME changes back and the
            // folder is deleted.
            VelmoraAudioProcessor processor;
            auto editor = openAt (processor, 0.6f);
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            editor->setWantsKeyboardFocus (true);
            pump (300);
            editor->grabKeyboardFocus(); // a menu closes itself when no window of the process has the focus

            // Finds the menu by looking through the desktop's top-level components for a visible
            // one named "menu". Null means that none stayed open, and that run then adds no
            // opening time.
            const auto openMenu = []() -> juce::Component*
            {
                auto& desktop = juce::Desktop::getInstance();
                for (int i = 0; i < desktop.getNumComponents(); ++i)
                    if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
                        return c;
                return nullptr;
            };

            std::vector<double> build, shown;
            for (int run = 0; run < 11; ++run)
            {
                const auto start = nowMs();
                const auto menu = editor->presetBar.buildMenu();
                build.push_back (nowMs() - start);

                const auto showStart = nowMs();
                editor->presetBar.showMenu();
                if (auto* window = openMenu())
                {
                    // Paints the window at once instead of waiting for the message loop, so the
                    // time ends with a drawn menu.
                    if (auto* peer = window->getPeer())
                        peer->performAnyPendingRepaintsNow();
                    shown.push_back (nowMs() - showStart);
                }
                juce::PopupMenu::dismissAllActiveMenus();
                // Gives the dismissed window time to go away; otherwise the next run could find
                // the old menu and time that one.
                pump (60);
            }

            std::printf ("  preset menu with %d user presets: %.1f ms to build, %.1f ms to open with its first frame (medians of 11%s)\n",
                         static_cast<int> (processor.presetManager.getEntries().size()) - 31, median (build), median (shown),
                         shown.size() == build.size() ? "" : "; some opens were dismissed at once");
        }

        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    int result = 0;
    // Points at the local in main and does not own it. The benchmark ends the process without
    // unwinding main, so it needs this to stop the X server itself.
    velmora::render::VirtualDisplay* ownDisplay = nullptr;

    class BenchApplication : public juce::JUCEApplicationBase
    {
    public:
        const juce::String getApplicationName() override
        {
            return "velmora-bench-editor";
        }
        const juce::String getApplicationVersion() override
        {
            return VELMORA_VERSION;
        }
        bool moreThanOneInstanceAllowed() override
        {
            return true;
        }
        void anotherInstanceStarted (const juce::String&) override {}
        void suspended() override {}
        void resumed() override {}
        void systemRequestedQuit() override
        {
            quit();
        }
        void unhandledException (const std::exception*, const juce::String&, int) override {}
        void shutdown() override {}

        void initialise (const juce::String&) override
        {
            // Posted rather than called, so initialise can return and the work starts from the
            // running message loop.
            juce::MessageManager::callAsync ([]
                                             {
                                                 run();
                                                 presetMenuFigures();
                                                 // JUCE 7's Linux message queue can hold a quit
                                                 // request for seconds after a busy run.
                                                 std::fflush (stdout);
                                                 // The exit below runs no destructors and flushes no
                                                 // streams, so the output and the display are dealt
                                                 // with by hand first.
                                                 if (ownDisplay != nullptr)
                                                     ownDisplay->stop();
                                                 std::_Exit (result); });
        }
    };

    // Hands JUCE a new application object, which JUCE then owns.
    juce::JUCEApplicationBase* createApplication()
    {
        return new BenchApplication();
    }
} // namespace

int main (int argc, char* argv[])
{
    // Windows of their own on a screen of their own, whatever else is on the display.
    std::setvbuf (stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    // Removes the user's display before the private one is opened, so nothing can connect to it by
    // accident.
    unsetenv ("DISPLAY");
    velmora::render::VirtualDisplay display;
    ownDisplay = &display;
    // The display has to be up before JUCE starts, because JUCE connects to the X server while it
    // initialises.
    if (auto error = display.open (2560, 1440); error.isNotEmpty())
    {
        std::fprintf (stderr, "velmora-bench-editor: %s\n", error.toRawUTF8());
        return 1;
    }

    // Does by hand what JUCE's start-up macro would do, and must come before JUCE's main, which
    // calls it to create the application.
    juce::JUCEApplicationBase::createInstance = &createApplication;
    const auto status = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    return status != 0 ? status : result;
}
