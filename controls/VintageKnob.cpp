#include "controls/VintageKnob.h"

#include "ui/Style.h"

#include <cmath>

namespace
{
    constexpr float radiansPerDegree = 0.017453292f;
    constexpr float twoPi = 6.2831855f;
    constexpr int capSolveSteps = 6; // a fixed count keeps every paint the same cost

    float bearing (Faceplate::Point from, juce::Point<float> to) noexcept
    {
        return std::atan2 (to.x - from.x, from.y - to.y);
    }

    juce::Point<float> rotated (juce::Point<float> q, juce::Point<float> about, float angle) noexcept
    {
        const auto dx = q.x - about.x, dy = q.y - about.y;
        const auto c = std::cos (angle), s = std::sin (angle);
        return { about.x + (dx * c - dy * s), about.y + (dx * s + dy * c) };
    }
} // namespace

VintageKnob::VintageKnob (const std::array<float, 11>& calibrationTable, Faceplate::Point scaleCentre, const PhotoKnobArt& knobArt)
    : calibration (calibrationTable), centre (scaleCentre), art (knobArt)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setMouseDragSensitivity (static_cast<int> (dragPixelsForFullRange));
    // Velocity mode stays off and no key can switch it on.
    setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::ctrlAltCommandModifiers);
    setScrollWheelEnabled (true);
    setPopupDisplayEnabled (true, true, nullptr, velmora::popup::hoverTimeoutMs);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
}

VintageKnob::~VintageKnob()
{
    // JUCE 7's slider ends nothing when it is destroyed mid-drag, and a host
    // in Touch or Latch would hold the parameter for good.
    endDrag();
}

void VintageKnob::startedDragging()
{
    dragOpen = true;
}

void VintageKnob::stoppedDragging()
{
    dragOpen = false;
}

void VintageKnob::endDrag()
{
    if (! dragOpen)
        return;

    // The slider's mouse-up ignores its event: it closes the drag, the value
    // bubble and the gesture whatever the event says.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent release (juce::Desktop::getInstance().getMainMouseSource(), lastMouse, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                    juce::MouseInputSource::defaultTiltY, this, this, now, lastMouse, now, 1, true);
    juce::Slider::mouseUp (release);
    dragOpen = false;
}

float VintageKnob::bearingFor (double value) const noexcept
{
    const auto v = static_cast<float> (value);
    size_t i = 0;
    float f = 0.0f;

    if (v > 100.0f)
    {
        i = 9;
        f = 1.0f;
    }
    else if (v >= 0.0f)
    {
        const auto a = v / 10.0f;
        i = std::min (static_cast<size_t> (a), size_t { 9 });
        f = a - static_cast<float> (i);
    }

    // NaN lands here too and draws at the start of the scale.
    return (calibration[i] + f * (calibration[i + 1] - calibration[i])) * radiansPerDegree;
}

float VintageKnob::capAngleFor (float theta) const noexcept
{
    auto phi = theta - bearing (centre, art.index);

    for (int step = 0; step < capSolveSteps; ++step)
        phi += std::remainder (theta - bearing (centre, rotated (art.index, art.pivot, phi)), twoPi);

    return phi;
}

void VintageKnob::paint (juce::Graphics& g)
{
    const auto origin = getPosition().toFloat();
    art.draw (g, origin, capAngleFor (bearingFor (getValue())));

    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colour (velmora::panel::focusRing));
        g.drawEllipse (juce::Rectangle<float> (focusRingDiameter, focusRingDiameter).withCentre (art.pivot - origin),
                       focusRingThickness);
    }
}

bool VintageKnob::hitTest (int x, int y)
{
    return Faceplate::withinMiddleDisc (getWidth(), getHeight(), x, y, hitRadius);
}

void VintageKnob::mouseDown (const juce::MouseEvent& e)
{
    lastMouse = virtualMouse = e.position;
    juce::Slider::mouseDown (e);
}

void VintageKnob::mouseDrag (const juce::MouseEvent& e)
{
    auto delta = e.position - lastMouse;
    lastMouse = e.position;

    // Each step is scaled by its own event's Shift state, so pressing or
    // releasing Shift mid-drag never makes the value jump.
    if (e.mods.isShiftDown())
        delta *= fineDragFactor;

    virtualMouse += delta;

    // Unrounded: the slider measures from the unrounded press position, so a
    // whole-pixel position would move the value up to a pixel's worth on the
    // first step and make fine drags land off target.
    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (virtualMouse));
}

bool VintageKnob::keyPressed (const juce::KeyPress& key)
{
    // JUCE 7's slider steps its value for the arrow keys without a drag
    // notification, so the host would get the change outside any gesture.
    // Bracket the step in one, and only when the value is going to change.
    const auto before = getValue();
    const auto step = getInterval() != 0.0 ? getInterval() : getRange().getLength() * 0.01;
    auto proposed = before;

    if (! key.getModifiers().isAnyModifierKeyDown())
    {
        if (key == juce::KeyPress::rightKey || key == juce::KeyPress::upKey)
            proposed += step;
        else if (key == juce::KeyPress::leftKey || key == juce::KeyPress::downKey)
            proposed -= step;
    }

    if (juce::jlimit (getMinimum(), getMaximum(), proposed) == before)
        return juce::Slider::keyPressed (key);

    const ScopedDragNotification gesture (*this);
    return juce::Slider::keyPressed (key);
}
