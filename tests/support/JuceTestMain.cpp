#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
    XErrorHandler previousHandler = nullptr;

    // Windows of other test processes come and go on the same server; a query that meets
    // one just destroyed fails with BadWindow. Outside a standalone app JUCE 7 installs no
    // handler, and Xlib's default one ends the process.
    int ignoreVanishedWindows (Display* display, XErrorEvent* error)
    {
        if (error->error_code == BadWindow)
            return 0;

        return previousHandler != nullptr ? previousHandler (display, error) : 0;
    }

    // Makes a bare Xvfb, shared by test processes running in parallel, fit for JUCE 7
    // windows; runs before JUCE opens its own connection.
    void prepareTestXServer()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;

        auto openDisplay = reinterpret_cast<decltype (&XOpenDisplay)> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<decltype (&XInternAtom)> (dlsym (x11, "XInternAtom"));
        auto flush = reinterpret_cast<decltype (&XFlush)> (dlsym (x11, "XFlush"));
        auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler"));

        if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr || setErrorHandler == nullptr)
            return;

        // JUCE 7 sets window properties named by atoms it only looks up, never creates; a server
        // without a window manager has none of them, and the first window is refused (BadAtom).
        // The connection stays open so that the server does not reset and forget them.
        if (auto* display = openDisplay (nullptr))
        {
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                      "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                internAtom (display, name, False);

            flush (display);
        }

        previousHandler = setErrorHandler (ignoreVanishedWindows);
    }
} // namespace
#endif

// GoogleTest's main, with JUCE's message manager alive on this (the message) thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
#if JUCE_LINUX
    prepareTestXServer();
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
