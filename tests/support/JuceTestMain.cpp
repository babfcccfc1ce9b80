#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <dlfcn.h>
#endif

namespace
{
#if JUCE_LINUX
    // JUCE 7 sets window properties named by atoms it only looks up, never creates, and a
    // bare Xvfb without a window manager has none of them: the first window then dies
    // with BadAtom. Creating them first (on a connection kept open, so the server does not
    // reset and forget them) gives test windows what every desktop has.
    void createWindowManagerAtoms()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return;

        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;

        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using Flush = int (*) (void*);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        auto flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));

        if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
            return;

        if (auto* display = openDisplay (nullptr))
        {
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                                      "WM_STATE", "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN" })
                internAtom (display, name, 0);

            flush (display);
        }
    }
#endif
} // namespace

// GoogleTest's main, with JUCE's message manager alive on this (the message) thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
#if JUCE_LINUX
    createWindowManagerAtoms();
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
