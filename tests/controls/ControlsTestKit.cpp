/*
 * Supplies what the control tests need to drive a knob, switch or selector and measure the result.
 * A test puts its control on a PanelWindow, whose pointer, wheel and key methods feed events into
 * the native window peer, with one rising clock stamping the mouse events. The control changes a
 * parameter of a ParameterHost, and a GestureCounter listening there tallies what a host would be
 * told. Painting is checked through flushRepaints, which pumps messages and reports the painted
 * areas, or by rendering to an image and reading pixels back with sample.
 */
#include "ControlsTestKit.h"

#include "engine/VelmoraAudioProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace controlstest
{
    namespace
    {
        juce::Image image (const char* data, int size)
        {
            // The cache returns the same decoded image for the same data while it holds it, so
            // building an art set again for another fixture is cheap.
            return juce::ImageCache::getFromMemory (data, size);
        }
    } // namespace

    PhotoKnobArt gainArt()
    {
        PhotoKnobArt art;
        art.shadow = image (BinaryData::gain_shadow_png, BinaryData::gain_shadow_pngSize);
        art.skirt = image (BinaryData::gain_skirt_png, BinaryData::gain_skirt_pngSize);
        art.cap = image (BinaryData::gain_cap_png, BinaryData::gain_cap_pngSize);
        // Panel pixels throughout. The index lies 31.5 right of the pivot and 91 above it, so it
        // is about 96.3 px out, at a bearing of about 19 degrees clockwise from straight up.
        art.shadowPos = { 440.0f, 292.0f };
        art.skirtPos = { 482.0f, 334.0f };
        art.capPos = { 465.0f, 317.0f };
        art.pivot = { 572.3f, 424.5f };
        art.index = { 603.8f, 333.5f };
        return art;
    }

    PhotoKnobArt peakArt()
    {
        PhotoKnobArt art;
        art.shadow = image (BinaryData::peak_shadow_png, BinaryData::peak_shadow_pngSize);
        art.skirt = image (BinaryData::peak_skirt_png, BinaryData::peak_skirt_pngSize);
        art.cap = image (BinaryData::peak_cap_png, BinaryData::peak_cap_pngSize);
        art.shadowPos = { 1350.0f, 292.0f };
        art.skirtPos = { 1392.0f, 334.0f };
        art.capPos = { 1384.0f, 326.0f };
        art.pivot = { 1481.5f, 423.7f };
        art.index = { 1498.5f, 336.7f };
        return art;
    }

    ToggleSwitch::Art toggleArt()
    {
        // Filled by position, so the order nut, shaft, ball has to match the order in which Art
        // takes them.
        return { image (BinaryData::toggle_nut_png, BinaryData::toggle_nut_pngSize),
                 image (BinaryData::toggle_shaft_png, BinaryData::toggle_shaft_pngSize),
                 image (BinaryData::toggle_ball_png, BinaryData::toggle_ball_pngSize) };
    }

    // The tree registers the layout's parameters with this processor as it is built. The layout
    // comes from the plug-in itself, so ids and ranges in the tests follow it. No undo manager is
    // attached.
    ParameterHost::ParameterHost()
        : parameters (*this, nullptr, "PARAMETERS", VelmoraAudioProcessor::createLayout())
    {
    }

    juce::RangedAudioParameter& ParameterHost::parameter (const char* id)
    {
        // The id must be one from the layout: an unknown one gives null here and stops a debug
        // build at the assertion.
        auto* p = parameters.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    GestureCounter::GestureCounter (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        // The parameter keeps only a pointer to its listener, so the destructor has to take it out
        // again, and the parameter must outlive the counter.
        parameter.addListener (this);
    }

    GestureCounter::~GestureCounter()
    {
        parameter.removeListener (this);
    }

    void GestureCounter::parameterGestureChanged (int, bool starting)
    {
        // The conditional yields a reference to one of the two counters, so a single increment
        // serves both ends of a gesture.
        ++(starting ? begins : ends);
        open = starting;
    }

    PanelWindow::PanelWindow()
    {
        // Off the screen: suites run side by side on one X server, and a window
        // that never shows is never exposed when another one opens or closes
        // over it, so every paint it makes is one the controls asked for.
        faceplate.setTopLeftPosition (4000, 0);
        // This creates the peer that every event and repaint below goes through. It comes after
        // the move so that the window is never created at a visible place.
        faceplate.addToDesktop (0);
        faceplate.setVisible (true);
    }

    PanelWindow::~PanelWindow()
    {
        // The modifiers are global to the process, so a button left held by the last event would
        // otherwise still count as down in the next test.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        faceplate.removeFromDesktop();
    }

    void PanelWindow::add (juce::Component& control, juce::Rectangle<int> bounds)
    {
        // The bounds are panel pixels, and the faceplate does not take ownership: the caller keeps
        // the control alive for as long as it is needed.
        control.setBounds (bounds);
        faceplate.addAndMakeVisible (control);
    }

    void PanelWindow::send (juce::Point<float> panelPos, juce::ModifierKeys mods)
    {
        // The framework reads the keyboard modifiers of a mouse event from here.
        // The system pointer is left alone: suites run side by side on one X
        // server, and moving it would reach their windows too.
        juce::ModifierKeys::currentModifiers = mods;
        // Time passes only by these steps and by pause. A click sends three events, so
        // back-to-back clicks have their presses 60 ms apart and register as multiple clicks.
        timeMs += 20;
        faceplate.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, panelPos, mods,
                                               juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation, timeMs);
    }

    void PanelWindow::move (juce::Point<float> p, int mods)
    {
        send (p, juce::ModifierKeys (mods));
    }

    void PanelWindow::press (juce::Point<float> p, int mods)
    {
        send (p, juce::ModifierKeys (mods | juce::ModifierKeys::leftButtonModifier));
    }

    // Sends the same event as press. The framework tells them apart by state: the first event with
    // the button down is a press, and later ones are drags until an event arrives without it.
    void PanelWindow::drag (juce::Point<float> p, int mods)
    {
        send (p, juce::ModifierKeys (mods | juce::ModifierKeys::leftButtonModifier));
    }

    void PanelWindow::release (juce::Point<float> p, int mods)
    {
        // Leaving out the left button flag is what makes this a release, so mods must not contain
        // it.
        send (p, juce::ModifierKeys (mods));
    }

    void PanelWindow::click (juce::Point<float> p, int mods)
    {
        // Moving first lets the control under the pointer see it arrive before the button goes
        // down.
        move (p, mods);
        press (p, mods);
        release (p, mods);
    }

    void PanelWindow::settle()
    {
        // The first expose of a newly mapped window comes whenever the server
        // sends it, and focus moving in from an earlier window repaints as well.
        const auto whole = faceplate.getLocalBounds();
        // The whole panel must be painted within one flush, because each flush starts its record
        // afresh. At about 30 ms a round, the wait gives up after some 3 seconds.
        for (int round = 0; round < 100 && ! flushRepaints().containsRectangle (whole); ++round)
        {
        }
        // Five empty rounds in a row count as quiet; a paint in the fourth, say, sets the count
        // back to 0. This wait is capped at 100 rounds as well.
        for (int quietRounds = 0, round = 0; quietRounds < 5 && round < 100; ++round)
            quietRounds = flushRepaints().isEmpty() ? quietRounds + 1 : 0;
    }

    void PanelWindow::wheel (juce::Point<float> p, float deltaX, float deltaY, bool reversed)
    {
        move (p);
        timeMs += 20;
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        details.isSmooth = false;
        details.isInertial = false;
        faceplate.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, timeMs, details);
    }

    bool PanelWindow::key (const juce::KeyPress& press)
    {
        // Set for controls that read the global modifiers instead of the key press, then cleared
        // so they do not leak into the next event.
        juce::ModifierKeys::currentModifiers = press.getModifiers();
        const auto used = faceplate.getPeer()->handleKeyPress (press);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        return used;
    }

    juce::RectangleList<int> PanelWindow::flushRepaints()
    {
        // Value listeners, and so a slider's own repaint, are called back
        // asynchronously; the peer may paint while those messages run.
        faceplate.painted.clear();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        faceplate.getPeer()->performAnyPendingRepaintsNow();
        return faceplate.painted;
    }

    juce::Image render (juce::Component& component, float scale)
    {
        juce::Image result (juce::Image::ARGB, juce::roundToInt (static_cast<float> (component.getWidth()) * scale),
                            juce::roundToInt (static_cast<float> (component.getHeight()) * scale), true);
        juce::Graphics g (result);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, false);
        return result;
    }

    juce::Image renderArea (juce::Component& root, juce::Rectangle<int> area, float scale)
    {
        juce::Image result (juce::Image::ARGB, juce::roundToInt (static_cast<float> (area.getWidth()) * scale),
                            juce::roundToInt (static_cast<float> (area.getHeight()) * scale), true);
        juce::Graphics g (result);
        // The translation applies first, then the scale. With an area at (100, 50) and scale 0.5,
        // panel point (140, 90) moves to (40, 40) and lands on pixel (20, 20).
        g.addTransform (juce::AffineTransform::translation (area.getPosition().toFloat() * -1.0f).scaled (scale));
        root.paintEntireComponent (g, false);
        return result;
    }

    juce::File savePng (const juce::Image& image, const juce::String& name)
    {
        const juce::File folder (VELMORA_ARTEFACTS_DIR);
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        // A file output stream appends to an existing file, so an image from an earlier run has to
        // go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    juce::Colour sample (const juce::Image& image, float x, float y)
    {
        // Moves pixel centres onto whole numbers: x = 2.5 reads column 2 alone, while x = 3.0
        // becomes 2.5 and mixes columns 2 and 3 equally. Neighbours outside the image read as
        // transparent.
        x -= 0.5f;
        y -= 0.5f;
        // Floor rather than a plain cast, which would round -0.3 up to 0 and make the fraction
        // negative; floor gives -1 and 0.7.
        const auto x0 = static_cast<int> (std::floor (x)), y0 = static_cast<int> (std::floor (y));
        const auto fx = x - static_cast<float> (x0), fy = y - static_cast<float> (y0);
        const auto top = image.getPixelAt (x0, y0).interpolatedWith (image.getPixelAt (x0 + 1, y0), fx);
        const auto bottom = image.getPixelAt (x0, y0 + 1).interpolatedWith (image.getPixelAt (x0 + 1, y0 + 1), fx);
        return top.interpolatedWith (bottom, fy);
    }

    float luminance (juce::Colour c)
    {
        // The weights add up to 1 and the channels run from 0 to 255, so white gives 255. Alpha is
        // ignored here.
        return 0.2126f * c.getRed() + 0.7152f * c.getGreen() + 0.0722f * c.getBlue();
    }

    float brightness (juce::Colour c)
    {
        // White at alpha 128 gives 255 x 128 / 255 = 128.
        return luminance (c) * c.getFloatAlpha();
    }
} // namespace controlstest
