/*
 * Copies a rectangle of the X server's root window into a JUCE image and reports the size of the
 * default screen. Both functions open a connection of their own for the length of the call, apart
 * from the one JUCE holds. Outside Linux they return an empty rectangle and a null image with a
 * message.
 */
#include "tools/render/ScreenCapture.h"

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace velmora::render
{
#if JUCE_LINUX
    namespace
    {
        // Closes the connection on each way out of a function. The pointer is null when no server
        // answers, so callers test it before use.
        struct DisplayConnection
        {
            DisplayConnection()
                : display (XOpenDisplay (nullptr)) {}
            ~DisplayConnection()
            {
                if (display != nullptr)
                    XCloseDisplay (display);
            }

            Display* display;
        };

        // Counts the zero bits below the mask's lowest set bit: 0xff00 gives 8. A zero mask gives
        // 0; without that test the loop would not end.
        int shiftOf (unsigned long mask)
        {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }
            return shift;
        }
    } // namespace

    juce::Rectangle<int> ScreenCapture::screenSize()
    {
        DisplayConnection connection;
        if (connection.display == nullptr)
            return {};

        const auto screen = DefaultScreen (connection.display);
        return { DisplayWidth (connection.display, screen), DisplayHeight (connection.display, screen) };
    }

    juce::Image ScreenCapture::grab (juce::Rectangle<int> area, juce::String& error)
    {
        DisplayConnection connection;
        if (connection.display == nullptr)
        {
            error = "cannot open the X display";
            return {};
        }

        XSync (connection.display, False);
        // X refuses a rectangle that reaches outside the screen, so callers compare the area with
        // screenSize first.
        auto* ximage = XGetImage (connection.display, DefaultRootWindow (connection.display), area.getX(), area.getY(),
                                  static_cast<unsigned int> (area.getWidth()), static_cast<unsigned int> (area.getHeight()),
                                  AllPlanes, ZPixmap);
        if (ximage == nullptr)
        {
            error = "cannot read the screen area " + area.toString();
            return {};
        }

        const auto redShift = shiftOf (ximage->red_mask), greenShift = shiftOf (ximage->green_mask),
                   blueShift = shiftOf (ximage->blue_mask);

        // The image is not cleared, since the loops below write each pixel.
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        {
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    // Each mask picks one colour out of the pixel and the shift moves it down to
                    // 0..255: 0x336699 with the mask 0xff00 leaves 0x6600, then 0x66.
                    const auto p = XGetPixel (ximage, x, y);
                    pixels.setPixelColour (x, y, juce::Colour (static_cast<juce::uint8> ((p & ximage->red_mask) >> redShift), static_cast<juce::uint8> ((p & ximage->green_mask) >> greenShift), static_cast<juce::uint8> ((p & ximage->blue_mask) >> blueShift)));
                }
        }

        // Frees the pixel data along with the structure, so it has to follow the last XGetPixel.
        XDestroyImage (ximage);
        return image;
    }
#else
    juce::Rectangle<int> ScreenCapture::screenSize()
    {
        return {};
    }

    juce::Image ScreenCapture::grab (juce::Rectangle<int>, juce::String& error)
    {
        error = "screen capture is not available on this platform";
        return {};
    }
#endif
} // namespace velmora::render
