/*
 * Turns mouse, wheel, keyboard and accessibility input into one of three positions of a parameter,
 * and draws a knob whose pointer glides there. position is the chosen value and displayAngle the
 * angle drawn: position changes at once, while advance has to be called repeatedly for the drawing
 * to catch up. Wheel, keys and clicks go through stepClockwise, which sends complete gestures. A
 * drag opens a gesture, sends values inside it through moveTowards, and closes it in mouseUp or
 * the destructor.
 */
#include "controls/MeterSelector.h"

#include "engine/ParameterDefinitions.h"
#include "ui/Faceplate.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
    constexpr float degreesToRadians = 0.017453292f;

    constexpr float capRadius = 28.8f;    // a press on the cap waits to see whether it is a click
    constexpr float dragDeadZone = 12.0f; // drags closer to the centre than this give no direction
    constexpr float hitRadius = 106.0f;
    constexpr float wheelStep = 0.12f;
    constexpr float glideSeconds = 0.025f;
    constexpr float settledDegrees = 0.05f;
    constexpr float focusRingDiameter = 156.0f;

    // Mouse positions reach us through float transforms (the editor's scale); keep a
    // position that is exactly on a boundary on its stated side despite rounding noise.
    constexpr float boundaryTolerancePx = 0.001f;
    constexpr float boundaryToleranceDegrees = 0.001f;

    juce::String tooltipText()
    {
        const auto& meter = velmora::parameter::meter;
        juce::StringArray names;
        for (int i = 0; i < meter.numTexts; ++i)
            names.add (meter.textAt (i));

        return juce::String (meter.name) + ": " + names.joinIntoString (" / ");
    }
} // namespace

MeterSelector::MeterSelector (juce::RangedAudioParameter& meterParameter, const PhotoKnobArt& selectorArt)
    : art (selectorArt),
      attachment (meterParameter, [this] (float v)
                  {
          // The clamp keeps position a valid index into the three selector angles.
          position = juce::jlimit (0, 2, juce::roundToInt (v));
          repaint(); })
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    setTitle ("Meter");
    setTooltip (tooltipText());

    // This sets position through the callback, so it must come before displayAngle is read from
    // it. The pointer then starts at rest instead of gliding in from 0.
    attachment.sendInitialUpdate();
    displayAngle = Faceplate::selectorAngles[(size_t)position];
}

MeterSelector::~MeterSelector()
{
    // A window closed mid-drag must not leave the host's gesture open.
    if (dragging)
        attachment.endGesture();
}

void MeterSelector::stepClockwise (int n)
{
    static constexpr int order[] = { 2, 0, 1 };
    // slot inverts order: positions 2, 0 and 1 sit in slots 0, 1 and 2. From position 0 one step
    // reaches slot 2, which is position 1; a further step is clamped there and sends nothing.
    const int slot = position == 2 ? 0 : position + 1;
    const int target = order[juce::jlimit (0, 2, slot + n)];

    if (target == position)
        return;

    position = target;
    attachment.setValueAsCompleteGesture ((float)position);
    repaint();
}

bool MeterSelector::advance (float dt)
{
    const float target = Faceplate::selectorAngles[(size_t)position];

    if (std::abs (target - displayAngle) < settledDegrees)
    {
        if (displayAngle == target)
            return false;

        // Landing exactly on the target makes the equality test above hold on the next call, which
        // ends the repaints.
        displayAngle = target;
        repaint();
        return false;
    }

    // The share covered depends on elapsed time, not on the number of calls: 25 ms covers about 63
    // % of the remaining angle, whether in one call or five.
    displayAngle += (target - displayAngle) * (1.0f - std::exp (-dt / glideSeconds));
    repaint();
    return true;
}

int MeterSelector::nearestPosition (float bearingDegrees) noexcept
{
    int best = 0;
    float bestDistance = std::abs (bearingDegrees - Faceplate::selectorAngles[0]);

    for (int p = 1; p < 3; ++p)
    {
        const float distance = std::abs (bearingDegrees - Faceplate::selectorAngles[(size_t)p]);
        // A later position must be closer by more than the tolerance, so distances of 30 and
        // 29.9995 keep the lower one. Differences do not wrap: 170 and -170 count as 340 apart.
        if (distance < bestDistance - boundaryToleranceDegrees)
        {
            best = p;
            bestDistance = distance;
        }
    }

    return best;
}

float MeterSelector::distanceFromCentre (juce::Point<float> p) const noexcept
{
    return std::hypot (p.x - (float)getWidth() * 0.5f, p.y - (float)getHeight() * 0.5f);
}

float MeterSelector::bearingOf (juce::Point<float> p) const noexcept
{
    const float dx = p.x - (float)getWidth() * 0.5f;
    const float dy = p.y - (float)getHeight() * 0.5f;
    // With y growing downwards, these arguments make up 0 and clockwise positive: directly right
    // is 90, directly left -90.
    return std::atan2 (dx, -dy) / degreesToRadians;
}

void MeterSelector::moveTowards (juce::Point<float> p)
{
    const int nearest = nearestPosition (bearingOf (p));
    if (nearest == position)
        return;

    position = nearest;
    // Needs an open gesture; mouseDown and mouseDrag both begin one before calling here.
    attachment.setValueAsPartOfGesture ((float)position);
    repaint();
}

void MeterSelector::click()
{
    // The clockwise end wraps back round, so repeated clicks cycle 0 -> 1 -> 2 -> 0.
    stepClockwise (position == 1 ? -2 : 1);
}

void MeterSelector::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;

    // Off the cap, the press itself turns the switch. On the cap nothing is sent yet, and
    // mouseDrag or mouseUp decides what the press was.
    if (distanceFromCentre (e.position) > capRadius + boundaryTolerancePx)
    {
        attachment.beginGesture();
        dragging = true;
        moveTowards (e.position);
    }
}

void MeterSelector::mouseDrag (const juce::MouseEvent& e)
{
    if (distanceFromCentre (e.position) < dragDeadZone - boundaryTolerancePx)
        return;

    // A press on the cap becomes a drag at the first move seen outside the dead zone; mouseUp then
    // ends the gesture instead of clicking.
    if (! dragging)
    {
        attachment.beginGesture();
        dragging = true;
    }

    moveTowards (e.position);
}

void MeterSelector::mouseUp (const juce::MouseEvent& e)
{
    // A press on the cap that was dragged but stayed inside the dead zone is neither case and
    // changes nothing.
    if (dragging)
        attachment.endGesture();
    else if (! e.mouseWasDraggedSinceMouseDown())
        click();

    dragging = false;
}

void MeterSelector::mouseDoubleClick (const juce::MouseEvent&)
{
    // The two clicks it is made of have already stepped.
}

void MeterSelector::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    float v = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (wheel.isReversed)
        v = -v;

    // Small deltas add up across events: three of 0.05 make 0.15, which passes 0.12 and gives one
    // step. The excess is dropped, so one large delta is also a single step.
    wheelAccum += v;

    if (std::abs (wheelAccum) >= wheelStep)
    {
        stepClockwise (wheelAccum > 0.0f ? 1 : -1);
        wheelAccum = 0.0f; // a step against an end stop is used up too
    }
}

bool MeterSelector::hitTest (int x, int y)
{
    // Limits the mouse to a circle, so the corners of the component's bounds do not react.
    return std::hypot ((float)getWidth() / 2.0f - (float)x, (float)getHeight() / 2.0f - (float)y) <= hitRadius;
}

void MeterSelector::paint (juce::Graphics& g)
{
    // The bearing of the pointer on the unrotated cap, taken off the wanted angle below. If the
    // cap's own pointer is at 30 degrees and displayAngle is 45, the cap turns by 15.
    const float a0 = std::atan2 (art.index.x - art.pivot.x, -(art.index.y - art.pivot.y));
    const juce::Point<float> origin { (float)getX(), (float)getY() };

    art.draw (g, origin, displayAngle * degreesToRadians - a0);

    if (hasKeyboardFocus (false))
    {
        const auto centre = art.pivot - origin;
        g.setColour (juce::Colour (velmora::panel::focusRing));
        g.drawEllipse (juce::Rectangle<float> (focusRingDiameter, focusRingDiameter).withCentre (centre), 2.0f);
    }
}

bool MeterSelector::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
    {
        stepClockwise (1);
        return true;
    }

    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
    {
        stepClockwise (-1);
        return true;
    }

    // Other keys are left unhandled so that they can be used elsewhere.
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> MeterSelector::createAccessibilityHandler()
{
    class ValueIface : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ValueIface (MeterSelector& s)
            : selector (s) {}

        bool isReadOnly() const override
        {
            // Assistive tools can read the text but not set it; they change the position through
            // the press action, which cycles as a click does.
            return true;
        }
        juce::String getCurrentValueAsString() const override
        {
            return velmora::parameter::meter.textAt (selector.position);
        }
        void setValueAsString (const juce::String&) override {}

    private:
        MeterSelector& selector;
    };

    return std::make_unique<juce::AccessibilityHandler> (
        *this,
        juce::AccessibilityRole::comboBox,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this]
                                                { click(); }),
        juce::AccessibilityHandler::Interfaces { std::make_unique<ValueIface> (*this) });
}
