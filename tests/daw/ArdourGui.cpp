/*
 * Runs Ardour with its real windows on a private virtual display and works it as a user would. The
 * constructor starts the X server, then the window manager, then Ardour, each needing the one
 * before; a failure is left as text in problem. Input goes out through xdotool, and results come
 * back through Xlib queries, screenshots, Ardour's log and its session files. showMixer has to
 * succeed before open, because it finds the plug-in entry that open clicks on. The window that
 * open returns is then handed to the waiting, moving and closing methods.
 */
#include "tests/daw/ArdourGui.h"
#include "tests/daw/HeadlessArdour.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    // Used for the server's screen and for clipping screenshots, so the two must stay equal.
    constexpr int screenWidth = 1920, screenHeight = 1080;
    constexpr int startTimeoutMs = 60000;
    // Some waits take a fraction of this: a fifth is 3 s, a tenth 1.5 s.
    constexpr int windowTimeoutMs = 15000;
    constexpr int pollMs = 20;

    // xdotool reads the name as a regular expression, so the bracket is escaped. Editor and
    // generic windows are both found by this title and told apart in findWindow.
    const char* const pluginWindowTitle = "Velmora \\(by";

    // A program in a process group of its own, output into a log; the group is
    // killed with it, and also if the test itself dies.
    struct Program
    {
        pid_t pid = -1;
        // Set once the process has been reaped. After that its number may belong to another
        // process, so it must not be waited for again.
        bool ended = false;
        int status = 0;

        // True means only that the fork worked. A program that cannot be executed shows up later,
        // as a process that ended with 126 or 127. keptFd is the one descriptor above 2 that the
        // program inherits.
        bool start (const juce::StringArray& command, const juce::StringPairArray& environment, const juce::File& log, int keptFd = -1)
        {
            // Built before the fork, like the log path: another thread may hold the allocator's
            // lock at the moment of forking, so the child should not allocate memory.
            const ChildCommandLine commandLine (command, environment);

            const auto logPath = log.getFullPathName().toStdString();
            pid = fork();
            if (pid < 0)
                return false;

            if (pid == 0)
            {
                // Done here and again in the parent, since either may run first. Whichever wins,
                // the group exists before the program is executed and before stop can signal it.
                setpgid (0, 0);
                // Survives the execve below, but is not passed on to the program's own children.
                // Linux sends the signal when the thread that forked ends, so start belongs on a
                // thread that lives as long as the program should.
                prctl (PR_SET_PDEATHSIG, SIGKILL);
                // Appending lets both output streams share the file without overwriting each
                // other.
                const auto output = open (logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                const auto input = open ("/dev/null", O_RDONLY);
                if (output < 0 || input < 0)
                    _exit (126);
                // From here on the program reads end-of-file as its input and writes both streams
                // to the log.
                dup2 (input, 0);
                dup2 (output, 1);
                dup2 (output, 2);
                // Keeps the test's other open descriptors out of the program, and closes the two
                // opened above, which now live on as 0, 1 and 2.
                for (int fd = 3; fd < 1024; ++fd)
                    if (fd != keptFd)
                        close (fd);
                execve (commandLine.arguments()[0], commandLine.arguments(), commandLine.variables());
                // Reached only when execve failed. _exit skips the exit handlers and buffers
                // copied from the test.
                _exit (127);
            }

            setpgid (pid, pid);
            return true;
        }

        // Also collects the exit status: waitpid returns 0 while the process runs and its pid once
        // it has ended. After that the flag answers and the pid is left alone.
        bool isRunning()
        {
            if (pid <= 0 || ended)
                return false;

            if (waitpid (pid, &status, WNOHANG) == pid)
                ended = true;

            return ! ended;
        }

        void stop()
        {
            // The pid is negated below to reach the whole group. An unset -1 would turn into
            // process 1, and 0 would mean the test's own group.
            if (pid <= 0)
                return;

            if (isRunning())
            {
                kill (-pid, SIGTERM);
                // Allows 100 x 20 ms = 2 s for an orderly exit, and leaves earlier if the program
                // is gone.
                for (int i = 0; i < 100 && isRunning(); ++i)
                    usleep (pollMs * 1000);
            }

            // Sent even when the program itself has ended, because helpers it started may still be
            // in the group.
            kill (-pid, SIGKILL);
            // May block without a limit, since a killed process is sure to end.
            if (! ended)
                waitpid (pid, &status, 0);
            ended = true;
        }
    };

    // Runs a short tool (xdotool, wmctrl) to its end and returns what it printed.
    juce::String runTool (const juce::StringArray& command, int timeoutMs = 10000)
    {
        juce::ChildProcess tool;
        if (! tool.start (command, juce::ChildProcess::wantStdOut))
            return {};

        // Reads until the tool closes its output, so timeoutMs covers just the wait for its exit
        // after that. A tool that could not be started gives an empty string, which callers read
        // as nothing found.
        const auto output = tool.readAllProcessOutput();
        if (! tool.waitForProcessToFinish (timeoutMs))
            tool.kill();
        return output;
    }

    juce::String xdotool (const juce::StringArray& arguments)
    {
        // Several xdotool commands can be chained in one call and run in order. The tool finds the
        // display through DISPLAY, which startServer sets in the test's own environment.
        auto command = arguments;
        command.insert (0, VELMORA_XDOTOOL);
        return runTool (command);
    }

    template <typename Condition>
    bool waitFor (int timeoutMs, Condition&& condition)
    {
        // The condition is tried at least once, and the clock is looked at between tries, so a
        // slow condition can run past the deadline. Callers waiting on Ardour let the condition
        // end early when it has died and check for that afterwards.
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        for (;;)
        {
            if (condition())
                return true;
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (pollMs);
        }
    }

    // Our own queries meet windows the window manager has just destroyed; Xlib's
    // default handler would end the test.
    int ignoreErrors (Display*, XErrorEvent*)
    {
        return 0;
    }

    // Ardour's theme fills pre-fader plug-in entries with "widget:ruddy", #7c3a3a,
    // shaded darker towards the edges: red about twice green, green equal to blue.
    bool isPreFaderFill (juce::Colour c)
    {
        // The ratio is compared in tenths to stay in whole numbers, red being 1.8 to 2.4 times
        // green. For #7c3a3a that is 124 and 58: 1240 lies between 1044 and 1392.
        const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
        return r >= 0x48 && r <= 0x90 && std::abs (g - b) <= 3 && g >= 0x20 && r * 10 >= g * 18 && r * 10 <= g * 24;
    }
} // namespace

//==============================================================================
struct ArdourGui::Impl
{
    // The state behind the public class: the three programs, the X connection and the folder for
    // logs and configuration. Its members stay null, zero or unstarted until the matching start
    // method has succeeded, and the destructor copes with a start that stopped halfway.
    Options options;
    juce::File folder;
    Program server, windowManager, ardour;
    juce::String displayName;
    // The test's own connection, used for geometry, properties and screenshots; null until the
    // server answers.
    Display* x = nullptr;
    XErrorHandler previousHandler = nullptr;
    unsigned long mainWindow = 0;

    ~Impl()
    {
        // Ardour goes first, while its display still exists, and the server last. Programs that
        // were never started are skipped by stop itself.
        ardour.stop();
        if (x != nullptr)
        {
            // Closing can still deliver errors for windows that are gone, so the old handler comes
            // back afterwards.
            XCloseDisplay (x);
            XSetErrorHandler (previousHandler);
        }
        windowManager.stop();
        server.stop();
    }

    juce::File logFile() const
    {
        return folder.getChildFile ("ardour-gui.log");
    }

    bool startServer()
    {
        int fds[2];
        if (pipe (fds) != 0)
            return false;

        // The number in the argument must mean the same descriptor inside Xvfb, which is why the
        // write end is also passed as the one to keep. -noreset stops the server from starting
        // over when its last client leaves.
        const auto started = server.start ({ VELMORA_XVFB, "-displayfd", juce::String (fds[1]), "-screen", "0",
                                             juce::String (screenWidth) + "x" + juce::String (screenHeight) + "x24",
                                             "-nolisten", "tcp", "-noreset" },
                                           {}, folder.getChildFile ("xvfb.log"), fds[1]);
        // With the test's copy closed, the read end reports end-of-file if Xvfb dies, instead of
        // waiting for the timeout.
        close (fds[1]);

        // Xvfb writes the number of the display it found free once it listens.
        juce::String number;
        pollfd reader { fds[0], POLLIN, 0 };
        // Takes one byte at a time up to the line end. The timeout applies to each wait, and no
        // byte is awaited if the fork failed.
        while (started && poll (&reader, 1, startTimeoutMs) > 0)
        {
            char c = 0;
            if (read (fds[0], &c, 1) != 1 || c == '\n')
                break;
            number << c;
        }
        close (fds[0]);

        // Empty when Xvfb never started, ended early or stayed silent.
        if (number.isEmpty())
            return false;

        displayName = ":" + number.trim();
        // For xdotool and wmctrl, which inherit the test's environment. The started programs get
        // the name passed explicitly.
        setenv ("DISPLAY", displayName.toRawUTF8(), 1);
        x = XOpenDisplay (displayName.toRawUTF8());
        if (x == nullptr)
            return false;

        // A failed Xlib request now shows only in its return value, so the queries below check
        // theirs.
        previousHandler = XSetErrorHandler (ignoreErrors);
        return true;
    }

    // Debian's openbox configuration, except that Alt and a mouse button go to the
    // application: Ardour opens its generic controls on Alt and a double-click.
    juce::File writeOpenboxConfig() const
    {
        auto rc = juce::File ("/etc/xdg/openbox/rc.xml").loadFileAsString();
        // Moves these bindings from Alt to the Windows key. The quotes are part of the match, so a
        // binding with further modifiers, such as "A-S-Left", keeps its keys.
        for (const auto* button : { "Left", "Middle", "Right" })
            rc = rc.replace ("\"A-" + juce::String (button) + "\"", "\"W-" + juce::String (button) + "\"");

        const auto file = folder.getChildFile ("openbox-rc.xml");
        file.replaceWithText (rc);
        return file;
    }

    bool startWindowManager()
    {
        juce::StringPairArray environment;
        environment.set ("HOME", options.home.getFullPathName());
        environment.set ("DISPLAY", displayName);
        if (! windowManager.start ({ VELMORA_OPENBOX, "--config-file", writeOpenboxConfig().getFullPathName() },
                                   environment, folder.getChildFile ("openbox.log")))
            return false;

        // wmctrl asks the display who manages it, so the answer shows openbox at work there and
        // not merely a running process.
        return waitFor (startTimeoutMs, [this]
                        { return runTool ({ VELMORA_WMCTRL, "-m" }).contains ("Openbox"); });
    }

    void writeArdourConfig() const
    {
        // Has to agree with XDG_CONFIG_HOME in startArdour, or Ardour would not find these files.
        const auto config = options.home.getChildFile (".config/ardour7");
        config.createDirectory();
        config.getChildFile (".a7").replaceWithText ({});
        // Names the dummy backend as the active engine state at 48000 Hz with 1024 frames, so the
        // session can run on a machine without sound hardware.
        config.getChildFile ("config").replaceWithText (R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="discover-plugins-on-start" value="1"/>
    <Option name="use-vst3" value="1"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" input-channels="0" output-channels="0" active="1" use-buffered-io="0" midi-option="" lru="1"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
)xml");
        // The option decides what the frame's close button does to a plug-in window: destroy its
        // GUI, or hide it for the next opening.
        config.getChildFile ("ui_config").replaceWithText (juce::String (R"(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="plugin-gui-behavior" value=")") + (options.destroyGuiOnClose ? "PluginGUIDestroyAny" : "PluginGUIHide") +
                                                           R"("/>
  </UI>
</Ardour>
)");
    }

    bool startArdour()
    {
        // Must be on disk before Ardour launches and reads it.
        writeArdourConfig();

        juce::StringPairArray environment;
        // Home and the XDG folders lie inside the test's own directory, which keeps the user's
        // settings and plug-in caches out of the run.
        environment.set ("HOME", options.home.getFullPathName());
        environment.set ("XDG_CONFIG_HOME", options.home.getChildFile (".config").getFullPathName());
        environment.set ("XDG_CACHE_HOME", options.home.getChildFile (".cache").getFullPathName());
        environment.set ("XDG_DATA_HOME", options.home.getChildFile (".local/share").getFullPathName());
        environment.set ("DISPLAY", displayName);
        // Points VST3 at the bundles under test, while LV2 and LADSPA below get a folder that
        // nothing here creates.
        environment.set ("VST3_PATH", options.bundles.getFullPathName());
        environment.set ("LV2_PATH", folder.getChildFile ("none").getFullPathName());
        environment.set ("LADSPA_PATH", folder.getChildFile ("none").getFullPathName());

        if (! ardour.start ({ VELMORA_ARDOUR_GUI, "-a", "-n", options.session.getFullPathName() }, environment, logFile()))
            return false;

        // A session file named song gives "song - Ardour". The search anchors it at both ends, so
        // a dialog that merely contains the title does not match. The name becomes part of a
        // regular expression and should hold no special characters.
        const auto title = options.session.getFileNameWithoutExtension() + " - Ardour";
        return waitFor (startTimeoutMs, [&]
                        {
                            // Ends the wait at once if Ardour has died; the checks after the wait
                            // then turn that into false.
                            if (! ardour.isRunning())
                                return true;
                            // Reads the first id printed. With no match the text is empty and the
                            // number 0, so the wait goes on.
                            mainWindow = (unsigned long) xdotool ({ "search", "--onlyvisible", "--name", "^" + title + "$" }).getLargeIntValue();
                            return mainWindow != 0; }) &&
               ardour.isRunning() && mainWindow != 0;
    }

    juce::Image capture (juce::Rectangle<int> area) const
    {
        // X refuses to read an area that reaches beyond the root window, so it is clipped. The
        // image may therefore be smaller than asked for, or invalid if nothing is left.
        area = area.getIntersection ({ 0, 0, screenWidth, screenHeight });
        if (area.isEmpty())
            return {};

        auto* shot = XGetImage (x, DefaultRootWindow (x), area.getX(), area.getY(), (unsigned)area.getWidth(),
                                (unsigned)area.getHeight(), AllPlanes, ZPixmap);
        if (shot == nullptr)
            return {};

        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        {
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            // With 32 bits per pixel and the usual red, green, blue masks the rows can be read
            // directly, which is much quicker than asking XGetPixel for each of two million pixels
            // on a full screen.
            const bool direct = shot->bits_per_pixel == 32 && shot->red_mask == 0xff0000 && shot->green_mask == 0xff00 && shot->blue_mask == 0xff;
            for (int py = 0; py < area.getHeight(); ++py)
            {
                // Rows are stepped by bytes_per_line, since X may pad them beyond the visible
                // width.
                const auto* row = reinterpret_cast<const juce::uint32*> (shot->data + py * shot->bytes_per_line);
                auto* out = pixels.getLinePointer (py);
                for (int px = 0; px < area.getWidth(); ++px)
                {
                    const auto value = direct ? row[px] : (juce::uint32)XGetPixel (shot, px, py);
                    reinterpret_cast<juce::PixelRGB*> (out + px * pixels.pixelStride)->setARGB (0xff, (juce::uint8) (value >> 16), (juce::uint8) (value >> 8), (juce::uint8)value);
                }
            }
        }
        XDestroyImage (shot);
        return image;
    }

    juce::Rectangle<int> screenBounds (Window window) const
    {
        XWindowAttributes attributes {};
        // Gives an empty rectangle for a window that is destroyed, unmapped or inside an unmapped
        // parent. Callers use that as the sign that it is not on the screen.
        if (XGetWindowAttributes (x, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return {};

        int left = 0, top = 0;
        Window child = 0;
        // The attributes hold a position relative to the parent, which is a frame once the window
        // manager has taken the window over. This gives the place on the screen.
        XTranslateCoordinates (x, window, DefaultRootWindow (x), 0, 0, &left, &top, &child);
        return { left, top, attributes.width, attributes.height };
    }

    // A window of another X client inside Ardour's plug-in window is the plug-in's
    // own view; the largest viewable one is the editor.
    juce::Rectangle<int> foreignView (Window top, Window window, int depth) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // Stops below the fifth level, and also when the window vanished between two queries.
        if (depth > 4 || XQueryTree (x, window, &root, &parent, &children, &count) == 0)
            return {};

        juce::Rectangle<int> largest;
        for (unsigned int i = 0; i < count; ++i)
        {
            // The bits above the lowest 21 of an id tell which client created the window: 0x600012
            // and 0x600045 both give 3, 0x800003 gives 4. Ardour's own windows are searched
            // further down, and a visible foreign one is taken as it stands.
            auto found = (children[i] >> 21) != (top >> 21) ? screenBounds (children[i]) : juce::Rectangle<int>();
            if (found.isEmpty())
                found = foreignView (top, children[i], depth + 1);
            if (found.getWidth() * found.getHeight() > largest.getWidth() * largest.getHeight())
                largest = found;
        }
        if (children != nullptr)
            XFree (children);
        return largest;
    }

    unsigned long activeWindow() const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        unsigned long active = 0;
        const auto atom = XInternAtom (x, "_NET_ACTIVE_WINDOW", False);
        // Xlib hands out 32-bit properties as an array of long, which is 64 bits wide on 64-bit
        // Linux, hence the cast. The result stays 0 if the property is missing.
        if (XGetWindowProperty (x, DefaultRootWindow (x), atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data) == Success && data != nullptr && count == 1 && format == 32)
            active = (unsigned long)*reinterpret_cast<const long*> (data);
        // Xlib allocates the data even when the other checks reject it, so it is freed separately.
        if (data != nullptr)
            XFree (data);
        return active;
    }

    juce::BorderSize<int> frameExtents (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        juce::BorderSize<int> extents;
        const auto atom = XInternAtom (x, "_NET_FRAME_EXTENTS", False);
        if (XGetWindowProperty (x, window, atom, 0, 4, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success && data != nullptr && count == 4 && format == 32)
        {
            const auto* values = reinterpret_cast<const long*> (data);
            // The property lists left, right, top, bottom, while BorderSize takes top, left,
            // bottom, right. Values of 1, 1, 20, 5 become a top of 20, a left of 1, a bottom of 5
            // and a right of 1. Without the property the extents stay zero.
            extents = { (int)values[2], (int)values[0], (int)values[3], (int)values[1] };
        }
        if (data != nullptr)
            XFree (data);
        return extents;
    }
};

//==============================================================================
ArdourGui::ArdourGui (const Options& options)
    : impl (std::make_unique<Impl>())
{
    impl->options = options;
    // Logs and the openbox configuration go beside the home folder, not into it.
    impl->folder = options.home.getParentDirectory();

    // The first failure ends the chain and stores that program's log. The object still exists
    // then, so callers have to look at problem before using it.
    if (! impl->startServer())
        problem = "Xvfb did not start:\n" + impl->folder.getChildFile ("xvfb.log").loadFileAsString();
    else if (! impl->startWindowManager())
        problem = "openbox did not start:\n" + impl->folder.getChildFile ("openbox.log").loadFileAsString();
    else if (! impl->startArdour())
        problem = "Ardour's window did not come up on the session:\n" + log();
}

// Defined here because Impl is complete only in this file, and unique_ptr needs the full type to
// delete it.
ArdourGui::~ArdourGui() = default;

bool ArdourGui::isInstalled()
{
    // Covers the programs that get started and the openbox file that writeOpenboxConfig reads.
    for (const auto* program : { VELMORA_ARDOUR_GUI, VELMORA_XVFB, VELMORA_OPENBOX, VELMORA_XDOTOOL, VELMORA_WMCTRL })
        if (! juce::File (program).existsAsFile())
            return false;
    return juce::File ("/etc/xdg/openbox/rc.xml").existsAsFile();
}

bool ArdourGui::isAlive()
{
    return impl->ardour.isRunning();
}

int ArdourGui::processId() const
{
    return impl->ardour.pid;
}

juce::String ArdourGui::log() const
{
    return impl->logFile().loadFileAsString();
}

// GTK's handler prints this for every X error it is given, then exits unless
// the error was trapped.
int ArdourGui::xErrorsLogged() const
{
    // The log covers the whole run, so errors caused by one step are the difference between two
    // counts.
    const auto text = log();
    int count = 0;
    for (int at = text.indexOf ("X Window System error"); at >= 0; at = text.indexOf (at + 1, "X Window System error"))
        ++count;
    return count;
}

juce::Image ArdourGui::capture (juce::Rectangle<int> area) const
{
    return impl->capture (area);
}

bool ArdourGui::showMixer()
{
    // Brings up the mixer and finds the plug-in entry by its colour on the screen. The result is
    // kept in entry, which open and moveAwayFromEntry rely on.
    const auto window = juce::String ((juce::int64)impl->mainWindow);
    xdotool ({ "windowactivate", window });
    xdotool ({ "key", "--clearmodifiers", "alt+m" });

    return waitFor (windowTimeoutMs, [this]
                    {
                        const auto screen = capture ({ 0, 0, screenWidth, screenHeight });
                        if (! screen.isValid())
                            return false;

                        // Rows holding a long stretch of the fill; the largest band of them is the entry.
                        std::vector<int> rowCount ((size_t) screen.getHeight(), 0);
                        int left = screen.getWidth(), right = 0;
                        for (int y = 0; y < screen.getHeight(); ++y)
                            for (int x = 0; x < screen.getWidth(); ++x)
                                if (isPreFaderFill (screen.getPixelAt (x, y)))
                                    ++rowCount[(size_t) y];

                        int bestTop = 0, bestRows = 0;
                        // Walks over the rows and measures each unbroken band with at least 40
                        // matching pixels per row. The jump by at least 1 keeps the loop moving
                        // past rows that do not qualify.
                        for (int y = 0; y < screen.getHeight();)
                        {
                            int rows = 0;
                            while (y + rows < screen.getHeight() && rowCount[(size_t) (y + rows)] >= 40)
                                ++rows;
                            if (rows > bestRows)
                            {
                                bestRows = rows;
                                bestTop = y;
                            }
                            y += juce::jmax (1, rows);
                        }
                        // A thinner band is not accepted as the entry, and the screen is captured
                        // again.
                        if (bestRows < 6)
                            return false;

                        // Looks for the left and right edge within the chosen band only, so
                        // matching pixels elsewhere on the screen cannot pull the centre aside.
                        for (int y = bestTop; y < bestTop + bestRows; ++y)
                            for (int x = 0; x < screen.getWidth(); ++x)
                                if (isPreFaderFill (screen.getPixelAt (x, y)))
                                {
                                    left = juce::jmin (left, x);
                                    right = juce::jmax (right, x);
                                }

                        // A band of 18 rows from 300, reaching from x 100 to 180, gives (140,
                        // 309).
                        entry = { (left + right) / 2, bestTop + bestRows / 2 };
                        return right - left >= 40; });
}

bool ArdourGui::startTransport()
{
    // True means that the key was sent, not that the transport rolls. Two calls of savedPlayhead
    // can show whether the position moves.
    xdotool ({ "windowactivate", juce::String ((juce::int64)impl->mainWindow) });
    xdotool ({ "key", "--clearmodifiers", "space" });
    return true;
}

juce::int64 ArdourGui::savedPlayhead()
{
    const auto instant = impl->options.session.getSiblingFile ("instant.xml");
    // Read before the save, so that the wait below can tell the new file from the old one.
    const auto before = instant.getLastModificationTime();
    xdotool ({ "windowactivate", juce::String ((juce::int64)impl->mainWindow) });
    xdotool ({ "key", "--clearmodifiers", "ctrl+s" });
    waitFor (windowTimeoutMs, [&]
             { return instant.getLastModificationTime() != before; });

    juce::int64 playhead = -1;
    // Parsing is repeated because the file may be caught half written, in which case there is no
    // XML yet. The result stays -1 if no position turns up in time.
    waitFor (windowTimeoutMs, [&]
             {
                 if (auto xml = juce::parseXML (instant))
                     if (auto* editor = xml->getChildByName ("Editor"))
                         playhead = editor->getStringAttribute ("playhead", "-1").getLargeIntValue();
                 return playhead >= 0; });
    return playhead;
}

ArdourGui::PluginWindow ArdourGui::findWindow (View wanted)
{
    // Goes through the visible windows with the plug-in's title and returns the first of the
    // wanted kind. An id of 0 in the result means that there is none.
    const auto ids = juce::StringArray::fromLines (xdotool ({ "search", "--onlyvisible", "--name", pluginWindowTitle }).trim());
    for (const auto& id : ids)
    {
        PluginWindow window;
        window.id = (unsigned long)id.getLargeIntValue();
        if (window.id == 0)
            continue;

        window.bounds = impl->screenBounds (window.id);
        if (window.bounds.isEmpty())
            continue;

        window.view = impl->foreignView (window.id, window.id, 0);
        // A window with a foreign view inside is the editor, one without is the generic one. The
        // window is skipped when that does not agree with what is wanted.
        if ((wanted == View::editor) != ! window.view.isEmpty())
            continue;

        // Openbox puts its buttons in the title bar, the close button last on the right.
        const auto frame = impl->frameExtents (window.id);
        // The bounds leave out the frame, so the title bar lies above them. With a right edge at
        // 900, a top at 200, a frame top of 20 and a frame right of 1 the button is at 900 + 1 -
        // 10 - 2 = 889 and 200 - 10 = 190.
        window.closeButton = { window.bounds.getRight() + frame.getRight() - frame.getTop() / 2 - 2,
                               window.bounds.getY() - frame.getTop() / 2 };
        return window;
    }
    return {};
}

ArdourGui::PluginWindow ArdourGui::open (View wanted)
{
    // Pointer move, Alt and both clicks go into one xdotool call. That keeps the clicks 80 ms
    // apart and lets Alt go again before anything else is sent.
    juce::StringArray click { "mousemove", juce::String (entry.x), juce::String (entry.y) };
    if (wanted == View::generic)
        click.addArray ({ "keydown", "alt" });
    click.addArray ({ "click", "--repeat", "2", "--delay", "80", "1" });
    if (wanted == View::generic)
        click.addArray ({ "keyup", "alt" });
    // While another window has the focus, the window manager takes the first click
    // to focus Ardour's and the strip sees no double-click.
    if (impl->activeWindow() != impl->mainWindow)
    {
        xdotool ({ "mousemove", juce::String (entry.x), juce::String (entry.y), "click", "1" });
        waitFor (windowTimeoutMs / 5, [this]
                 { return impl->activeWindow() == impl->mainWindow; });
    }

    // A double-click that Ardour's strip takes for two single ones changes nothing; the
    // next one does. Once Ardour has opened or replaced a window, clicking again would close it.
    const auto windowsShown = [this]
    { return xdotool ({ "search", "--onlyvisible", "--name", pluginWindowTitle }).trim(); };
    // The ids are compared as text, so a new window and a replaced one both count as a change.
    const auto before = windowsShown();
    for (int attempt = 0; attempt < 3 && isAlive(); ++attempt)
    {
        xdotool ({ "mousemove", juce::String (entry.x), juce::String (entry.y) });
        xdotool (click);
        if (waitFor (windowTimeoutMs / 10, [&]
                     { return windowsShown() != before || ! isAlive(); }))
        {
            // Counts the openings that needed more than one double-click.
            if (attempt > 0)
                ++repeatedDoubleClicks;
            break;
        }
    }

    PluginWindow window;
    // A changed list of windows does not yet mean that the wanted kind is up, so that is awaited
    // separately. On failure the returned id is 0.
    waitFor (windowTimeoutMs, [&]
             { window = findWindow (wanted); return window.id != 0 || ! isAlive(); });
    return window;
}

// The window manager may still be placing the window: its geometry is read again each time.
bool ArdourGui::waitUntilDrawn (PluginWindow& window)
{
    const auto drawn = [&]
    {
        // Ends the wait for a dead Ardour; the isAlive calls after the waits make the result
        // false.
        if (! isAlive())
            return true;
        const auto now = findWindow (View::editor);
        if (now.id != window.id)
            return false;
        // The caller's window is refreshed even when the picture is not ready, so its view and
        // close button match the latest position.
        window = now;
        return looksLikeTheFaceplate (capture (window.view));
    };

    if (waitFor (windowTimeoutMs / 5, drawn))
        return isAlive();

    // JUCE inside Ardour's run loop sometimes leaves a reopened view unpainted until
    // an event arrives on its connection, as when the user moves the pointer over it.
    ++undrawnViews;
    // A point 4 % in from the left edge at half height, the same one that clickInside uses.
    const auto inside = window.view.getRelativePoint (0.04f, 0.5f);
    xdotool ({ "mousemove", juce::String (inside.x), juce::String (inside.y) });
    return waitFor (windowTimeoutMs, drawn) && isAlive();
}

void ArdourGui::clickInside (const PluginWindow& window)
{
    // On the faceplate left of the Limit switch, where a click changes nothing.
    const auto point = window.view.getRelativePoint (0.04f, 0.5f);
    xdotool ({ "mousemove", juce::String (point.x), juce::String (point.y), "click", "1" });
}

bool ArdourGui::closeWithFrameButton (const PluginWindow& window)
{
    xdotool ({ "mousemove", juce::String (window.closeButton.x), juce::String (window.closeButton.y), "click", "1" });
    // Hidden and destroyed windows both have empty bounds. The focus must have left the window
    // too, because open decides by the active window whether an extra click is needed.
    return waitFor (windowTimeoutMs, [&]
                    { return ! isAlive() || (impl->screenBounds (window.id).isEmpty() && impl->activeWindow() != window.id); });
}

ArdourGui::PluginWindow ArdourGui::moveAwayFromEntry (const PluginWindow& window)
{
    // Below the entry, where the whole window and its frame stay on the screen.
    const auto target = juce::Point<int> (10, entry.y + 80);
    // The entry must be uncovered, or the next double-click of open would land on the plug-in
    // window instead.
    xdotool ({ "windowmove", juce::String ((juce::int64)window.id), juce::String (target.x), juce::String (target.y) });

    PluginWindow moved;
    waitFor (windowTimeoutMs, [&]
             {
                 // A window without a view was a generic one, so the same kind is looked for
                 // again. If the time runs out, the last state read is returned, which may still
                 // cover the entry.
                 moved = findWindow (window.view.isEmpty() ? View::generic : View::editor);
                 return ! moved.bounds.contains (entry) && moved.id != 0; });
    return moved;
}

bool ArdourGui::looksLikeTheFaceplate (const juce::Image& view)
{
    // Also makes sure that there are samples to divide by below.
    if (! view.isValid() || view.getWidth() < 100 || view.getHeight() < 100)
        return false;

    int samples = 0, silver = 0;
    double sum = 0.0, sumOfSquares = 0.0;
    // Every third pixel in both directions is enough, about a ninth of the picture.
    for (int y = 0; y < view.getHeight(); y += 3)
    {
        for (int x = 0; x < view.getWidth(); x += 3)
        {
            const auto c = view.getPixelAt (x, y);
            const auto level = (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
            const auto greyish = std::abs (c.getRed() - c.getGreen()) < 24 && std::abs (c.getGreen() - c.getBlue()) < 24;
            // Counts near-neutral greys of middle to high brightness. The limits leave out black
            // and pure white, as an unpainted view might show.
            silver += greyish && level > 130.0 && level < 245.0 ? 1 : 0;
            sum += level;
            sumOfSquares += level * level;
            ++samples;
        }
    }

    const auto mean = sum / samples;
    // Mean of the squares minus square of the mean; jmax keeps a rounding error from putting a
    // negative number under the root.
    const auto deviation = std::sqrt (juce::jmax (0.0, sumOfSquares / samples - mean * mean));
    // Both halves are needed: an even grey area would be silver throughout but has a deviation of
    // 0, and a varied picture in other colours fails the first half.
    return silver > samples / 2 && deviation > 8.0;
}
