#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

// Ardour's own window on an X server of its own: Xvfb with the openbox window
// manager, Ardour's GUI opened on a session in a private HOME, driven through
// xdotool as a user would drive it. Everything it starts is killed with it.
class ArdourGui
{
public:
    struct Options
    {
        juce::File home;                // a HeadlessArdour's home, the bundle already scanned
        juce::File bundles;             // the folder VST3_PATH names
        juce::File session;             // the .ardour file
        bool destroyGuiOnClose = false; // plugin-gui-behavior PluginGUIDestroyAny
    };

    explicit ArdourGui (const Options& options);
    ~ArdourGui();

    static bool isInstalled();

    // Empty once Ardour's main window is up on the session.
    juce::String startProblem() const
    {
        return problem;
    }

    bool isAlive();
    int processId() const;

    // What Ardour printed; X errors from any connection in its process end up here.
    juce::String log() const;
    int xErrorsLogged() const;

    // The mixer, with the track's strip, its Velmora entry found by Ardour's colour
    // for pre-fader plug-ins.
    bool showMixer();
    juce::Point<int> pluginEntry() const
    {
        return entry;
    }

    bool startTransport();
    // Saves the session and returns how far Ardour's playhead got, in samples.
    juce::int64 savedPlayhead();

    enum class View
    {
        none,   // no plug-in window
        editor, // Velmora's own view
        generic // Ardour's generic controls
    };

    // The plug-in window (Ardour's, holding the view) and the view inside it.
    struct PluginWindow
    {
        unsigned long id = 0;
        juce::Rectangle<int> bounds;  // the client area, screen coordinates
        juce::Rectangle<int> view;    // Velmora's own X window, if any
        juce::Point<int> closeButton; // the frame's X button
    };

    // Double-clicks the entry (with Alt: Ardour's generic controls), then waits for that view.
    PluginWindow open (View wanted);
    PluginWindow findWindow (View wanted);
    bool waitUntilDrawn (PluginWindow& window);
    // How often a view stayed blank until the pointer moved over it, and how often
    // Ardour's strip needed a second double-click to open the window.
    int undrawnViews = 0;
    int repeatedDoubleClicks = 0;
    void clickInside (const PluginWindow& window);
    // Clicks the frame's X button and waits until the window is gone.
    bool closeWithFrameButton (const PluginWindow& window);
    // Moves the window off the mixer strip, so that the entry stays clickable.
    PluginWindow moveAwayFromEntry (const PluginWindow& window);

    juce::Image capture (juce::Rectangle<int> area) const;

    // Velmora's brushed faceplate: mostly light grey, with some texture; a black,
    // blank or flat view fails.
    static bool looksLikeTheFaceplate (const juce::Image& view);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    juce::String problem;
    juce::Point<int> entry;
};
