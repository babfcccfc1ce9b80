/*
 * Makes sure an X display is there on Linux, starting a private Xvfb server when DISPLAY is not
 * set. open forks the server, waits on a pipe for the display number it picked, puts that into
 * DISPLAY and creates the atoms JUCE looks up. stop ends the server, and the destructor calls it
 * as well. On other platforms open succeeds without doing anything.
 */
#include "tools/render/VirtualDisplay.h"

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmora::render
{
#if JUCE_LINUX
    namespace
    {
        // JUCE 7 sets window properties named by atoms it only looks up, never creates; a
        // server without a window manager has none of them, so every window brings X errors,
        // which debug builds of JUCE print into the output. The server keeps them (-noreset).
        void createWindowManagerAtoms()
        {
            // The library is loaded by name at run time and its functions are looked up one by
            // one. If something is missing, the atoms are skipped and the display still counts as
            // open.
            auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
            if (x11 == nullptr)
                return;

            auto openDisplay = reinterpret_cast<decltype (&XOpenDisplay)> (dlsym (x11, "XOpenDisplay"));
            auto internAtom = reinterpret_cast<decltype (&XInternAtom)> (dlsym (x11, "XInternAtom"));
            auto closeDisplay = reinterpret_cast<decltype (&XCloseDisplay)> (dlsym (x11, "XCloseDisplay"));

            if (openDisplay != nullptr && internAtom != nullptr && closeDisplay != nullptr)
            {
                if (auto* display = openDisplay (nullptr))
                {
                    // False tells the server to create an atom it does not know yet.
                    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                        internAtom (display, name, False);

                    closeDisplay (display);
                }
            }

            dlclose (x11);
        }

        juce::String findXvfb()
        {
            const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
            // Relative entries count from the working directory. Empty ones, as in
            // "/usr/bin::/bin", are skipped, since they would otherwise stand for the working
            // directory itself.
            for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
                if (auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile ("Xvfb");
                    folder.isNotEmpty() && candidate.existsAsFile())
                    return candidate.getFullPathName();

            return {};
        }

        // Xvfb writes the display number it chose to this pipe once it accepts clients.
        juce::String readDisplayNumber (int fd, int timeoutMs)
        {
            juce::String text;
            const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

            // The number may arrive in pieces, so only the newline ends it: "1" and then "2\n"
            // give 12. One deadline covers all rounds.
            while (! text.endsWithChar ('\n'))
            {
                const auto now = juce::Time::getMillisecondCounter();
                if (now >= deadline)
                    return {};

                pollfd watch { fd, POLLIN, 0 };
                if (poll (&watch, 1, static_cast<int> (deadline - now)) <= 0)
                    return {};

                char buffer[32];
                const auto count = read (fd, buffer, sizeof (buffer));
                // Zero means that the last write end is closed, so the server has gone without
                // reporting a number.
                if (count <= 0)
                    return {};
                text += juce::String (buffer, static_cast<size_t> (count));
            }

            return text.trim();
        }
    } // namespace

    VirtualDisplay::~VirtualDisplay()
    {
        stop();
    }

    // Waiting after the signal keeps a dead child from lingering as a zombie. Resetting serverPid
    // makes a second call do nothing, as the system may by then have given the number to another
    // process.
    void VirtualDisplay::stop()
    {
        if (serverPid > 0)
        {
            kill (serverPid, SIGTERM);
            waitpid (serverPid, nullptr, 0);
            serverPid = -1;
        }
    }

    juce::String VirtualDisplay::open (int width, int height)
    {
        // A display that is already named is used as it is, and no server is started.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            return {};

        const auto xvfb = findXvfb();
        if (xvfb.isEmpty())
            return "no X display: DISPLAY is not set and Xvfb is not installed (apt-get install xvfb)";

        int fds[2];
        if (pipe (fds) != 0)
            return "cannot start Xvfb: " + juce::String (strerror (errno));

        // Both texts are made before fork, so the child has little left to do before exec.
        const auto screen = juce::String (width) + "x" + juce::String (height) + "x24";
        const auto fdText = juce::String (fds[1]);

        const auto pid = fork();
        if (pid < 0)
        {
            close (fds[0]);
            close (fds[1]);
            return "cannot start Xvfb: " + juce::String (strerror (errno));
        }

        if (pid == 0)
        {
            // The child keeps the write end open, because Xvfb inherits it and writes its number
            // there.
            close (fds[0]);
            const auto devNull = ::open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                // Keeps the server's own messages out of the tool's output.
                dup2 (devNull, STDIN_FILENO);
                dup2 (devNull, STDOUT_FILENO);
                dup2 (devNull, STDERR_FILENO);
            }

            execl (xvfb.toRawUTF8(), "Xvfb", "-displayfd", fdText.toRawUTF8(), "-screen", "0", screen.toRawUTF8(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*> (nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and buffered output
            // copied from the parent, and closing the pipe ends the parent's wait early.
            _exit (127);
        }

        // While the parent held its own write end, a server that died would not show as the end of
        // the pipe.
        close (fds[1]);
        // Stored before the wait, so that stop also ends a server that never reported a number.
        serverPid = pid;
        const auto number = readDisplayNumber (fds[0], 10000);
        close (fds[0]);

        if (number.isEmpty() || ! number.containsOnly ("0123456789"))
            return "Xvfb did not start (" + xvfb + ")";

        // Set for the whole process, so JUCE, ScreenCapture and the xdotool child all find the
        // server; "7" becomes ":7". The atoms come after it because their connection reads DISPLAY
        // too.
        setenv ("DISPLAY", (":" + number).toRawUTF8(), 1);
        createWindowManagerAtoms();
        return {};
    }
#else
    VirtualDisplay::~VirtualDisplay() = default;

    void VirtualDisplay::stop() {}

    juce::String VirtualDisplay::open (int, int)
    {
        return {};
    }
#endif
} // namespace velmora::render
