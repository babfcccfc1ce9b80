#include "editor/VelmoraAudioProcessorEditor.h"

#include "editor/DisplayModels.h"
#include "engine/ParameterDefinitions.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    // Scales and offsets closer than this draw the same pixels: the renderer places images
    // in 1/256 of a pixel and takes a transform within 0.002 of a plain shift for one.
    constexpr float samePixelsTolerance = 0.001f;
    constexpr float blitBias = 1.0f / 512.0f;

    // Where a component's origin lies in the pixels of the window it is painted into:
    // its place in the top-level component, times the scale of that window.
    juce::Point<float> deviceOrigin (const juce::Component& component, float deviceScale)
    {
        const auto* top = component.getTopLevelComponent();
        const auto inTop = top->getLocalPoint (&component, juce::Point<float>());
        const auto ownScale = juce::Component::getApproximateScaleFactorForComponent (&component);
        return inTop * (ownScale > 0.0f ? deviceScale / ownScale : 1.0f);
    }
} // namespace

//==============================================================================
VelmoraAudioProcessorEditor::FaceplateComponent::FaceplateComponent()
    : panel (artwork->get (BinaryData::panel_clean_png, BinaryData::panel_clean_pngSize))
{
    setSize (Faceplate::panelWidth, Faceplate::panelHeight);
    setOpaque (true);
}

VelmoraAudioProcessorEditor::FaceplateComponent::~FaceplateComponent() = default;

void VelmoraAudioProcessorEditor::FaceplateComponent::paint (juce::Graphics& g)
{
    // The editor scales this component as a whole; the quality setting governs that resampling.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (panel.isNull())
    {
        g.fillAll (juce::Colour (velmora::panel::fallback));
        return;
    }

    const auto deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (std::abs (deviceScale - 1.0f) < samePixelsTolerance)
    {
        scaledPanel = {};
        g.drawImageTransformed (panel, juce::AffineTransform());
        return;
    }

    // Resampling the whole photograph costs more than the rest of a repaint, so it is done
    // once per size, into pixels that line up with the device's. What reaches the screen is
    // what drawing the photograph through the scale gives, and a repaint only copies.
    const auto origin = deviceOrigin (*this, deviceScale);
    const juce::Point<float> offset { origin.x - std::floor (origin.x), origin.y - std::floor (origin.y) };

    if (scaledPanel.isNull() || deviceScale != scaledPanelScale || offset.getDistanceFrom (scaledPanelOffset) > samePixelsTolerance)
        makeScaledPanel (deviceScale, offset);

    // The renderer copies without resampling only when the copy lands on whole pixels, at
    // the same or a slightly larger offset: a hair to the right and below, never to the left.
    const auto toWholePixels = scaledPanelOffset - juce::Point<float> (blitBias, blitBias);
    g.drawImageTransformed (scaledPanel, juce::AffineTransform::translation (-toWholePixels.x, -toWholePixels.y)
                                             .scaled (1.0f / deviceScale));
}

void VelmoraAudioProcessorEditor::FaceplateComponent::makeScaledPanel (float deviceScale, juce::Point<float> offset)
{
    const auto width = static_cast<int> (std::ceil (offset.x + static_cast<float> (panel.getWidth()) * deviceScale));
    const auto height = static_cast<int> (std::ceil (offset.y + static_cast<float> (panel.getHeight()) * deviceScale));

    scaledPanel = juce::Image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (scaledPanel);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (panel, juce::AffineTransform::scale (deviceScale).translated (offset));

    scaledPanelScale = deviceScale;
    scaledPanelOffset = offset;
}

//==============================================================================
juce::Font VelmoraAudioProcessorEditor::LookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return velmora::popup::bubbleFont();
}

int VelmoraAudioProcessorEditor::LookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    return juce::BubbleComponent::above;
}

void VelmoraAudioProcessorEditor::LookAndFeel::applyColourScheme()
{
    namespace strip = velmora::strip;
    namespace popup = velmora::popup;
    const std::pair<int, juce::uint32> scheme[] = {
        { juce::BubbleComponent::backgroundColourId, popup::bubbleBackground },
        { juce::BubbleComponent::outlineColourId, popup::bubbleOutline },
        { juce::TooltipWindow::textColourId, popup::tooltipText },
        { juce::TooltipWindow::backgroundColourId, popup::bubbleBackground },
        { juce::PopupMenu::backgroundColourId, popup::menuBackground },
        { juce::PopupMenu::textColourId, popup::text },
        { juce::PopupMenu::headerTextColourId, strip::accent },
        { juce::PopupMenu::highlightedBackgroundColourId, strip::selected },
        { juce::PopupMenu::highlightedTextColourId, popup::highlightedText },
        { juce::AlertWindow::backgroundColourId, popup::dialogBackground },
        { juce::AlertWindow::textColourId, popup::text },
        { juce::AlertWindow::outlineColourId, strip::line },
        { juce::TextEditor::backgroundColourId, strip::well },
        { juce::TextEditor::textColourId, popup::highlightedText },
        { juce::TextEditor::outlineColourId, strip::line },
        { juce::TextEditor::focusedOutlineColourId, strip::accent },
        { juce::TextButton::buttonColourId, strip::top },
        { juce::TextButton::textColourOffId, popup::text },
    };

    for (const auto& [id, argb] : scheme)
        setColour (id, juce::Colour (argb));
}

//==============================================================================
namespace
{

    juce::Point<float> toPoint (Faceplate::Point p)
    {
        return { p.x, p.y };
    }

    void fillKnobArt (PhotoKnobArt& art, juce::Image shadow, juce::Image skirt, juce::Image cap,
                      const Faceplate::KnobLayers& layers)
    {
        art.shadow = std::move (shadow);
        art.skirt = std::move (skirt);
        art.cap = std::move (cap);
        art.shadowPos = toPoint (layers.shadow);
        art.skirtPos = toPoint (layers.skirt);
        art.capPos = toPoint (layers.cap);
        art.pivot = toPoint (layers.pivot);
        art.index = toPoint (layers.index);
    }

    const juce::String linkOnText { "Stereo link: ON. One optical cell is driven by the louder side and turns both "
                                    "channels down together, so the stereo image holds." };
    const juce::String linkOffText { "Stereo link: OFF (dual mono). Each channel compresses on its own, with the "
                                     "same settings." };
    const juce::String limitTooltip { "Up: Limit   Down: Compress" };

    // Closer than this to where they rest, the needle and the lamp are put there and stay:
    // below what either draws differently (1e-5 of the needle, 0.002 of the lamp). Near
    // its rest the needle's float steps round to nothing, so it stops short of it on its own.
    constexpr float needleRestTolerance = 5.0e-6f;
    constexpr float needleStillVelocity = 1.0e-3f; // per second
    constexpr float lampRestTolerance = 1.0e-4f;

    float lampTarget (float powerRaw) noexcept
    {
        return powerRaw > 0.5f ? 1.0f : 0.0f;
    }

    // Every control's parameter is one of the definitions, so one missing is a fault
    // in the layout, never a control to leave out quietly.
    juce::RangedAudioParameter* definedParameter (juce::AudioProcessorValueTreeState& parameters,
                                                  const velmora::ParameterDefinition& definition)
    {
        auto* parameter = parameters.getParameter (definition.id);
        jassert (parameter != nullptr);
        return parameter;
    }
} // namespace

//==============================================================================
VelmoraAudioProcessorEditor::VelmoraAudioProcessorEditor (VelmoraAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processorRef (processorToUse),
      presetBar (processorToUse.presetManager),
      gainKnob (Faceplate::gainScale, Faceplate::gainCentre, gainArt),
      peakKnob (Faceplate::peakScale, Faceplate::peakCentre, peakArt),
      limitSwitch (toggleArt),
      powerSwitch (toggleArt),
      tooltipWindow (this)
{
    lookAndFeel.applyColourScheme();
    setLookAndFeel (&lookAndFeel);

    // The photographs stay decoded while the instance lives, so that reopening is quick.
    if (processorRef.editorResources == nullptr)
        processorRef.editorResources = std::make_shared<juce::SharedResourcePointer<velmora::ArtworkStore>>();

    fillArtwork();

    addAndMakeVisible (faceplate);
    addAndMakeVisible (presetBar);

    auto& parameters = processorRef.parameters;

    if (auto* scExternal = definedParameter (parameters, velmora::parameter::scExternal))
    {
        auto& owner = processorRef;
        sidechainChip = std::make_unique<velmora::SidechainChip> (
            *scExternal,
            [&owner]
            { return owner.sidechainLevelDb.load (std::memory_order_relaxed); },
            [&owner]
            { return owner.sidechainActive.load (std::memory_order_relaxed); });
        presetBar.setLeftSlot (sidechainChip.get(), &velmora::SidechainChip::widthFor);
    }

    if (auto* stereoLink = definedParameter (parameters, velmora::parameter::stereoLink))
    {
        linkChip = std::make_unique<velmora::LinkChip> (*stereoLink, linkOnText, linkOffText);
        presetBar.setRightSlot (linkChip.get(), &velmora::LinkChip::widthFor);
    }

    // A host's own preset list (Ardour's box) follows a factory preset chosen in the
    // strip: its program number is the preset's. User presets are no host programs.
    presetBar.onPresetLoaded = [this] (int index)
    {
        const auto& entries = processorRef.presetManager.getEntries();
        if (index >= 0 && static_cast<size_t> (index) < entries.size() && entries[static_cast<size_t> (index)].isFactory)
            processorRef.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    };

    placeKnob (gainKnob, velmora::parameter::gain.id, Faceplate::gainCentre, velmora::parameter::gain.name);
    placeKnob (peakKnob, velmora::parameter::peak.id, Faceplate::peakCentre, velmora::parameter::peak.name);

    using Attachments = juce::AudioProcessorValueTreeState;
    gainAttachment = std::make_unique<Attachments::SliderAttachment> (parameters, velmora::parameter::gain.id, gainKnob);
    peakAttachment = std::make_unique<Attachments::SliderAttachment> (parameters, velmora::parameter::peak.id, peakKnob);

    limitSwitch.setBounds (Faceplate::limitSwitchBounds);
    limitSwitch.setTitle ("Limit / Compress");
    limitSwitch.setTooltip (limitTooltip);
    powerSwitch.setBounds (Faceplate::powerSwitchBounds);
    powerSwitch.setTitle ("Power");
    powerSwitch.setTooltip ("Power");
    faceplate.addAndMakeVisible (limitSwitch);
    faceplate.addAndMakeVisible (powerSwitch);

    limitAttachment = std::make_unique<Attachments::ButtonAttachment> (parameters, velmora::parameter::limit.id, limitSwitch);
    powerAttachment = std::make_unique<Attachments::ButtonAttachment> (parameters, velmora::parameter::power.id, powerSwitch);

    // The levers start where the parameters are instead of swinging into place.
    limitSwitch.advance (1.0f);
    powerSwitch.advance (1.0f);

    if (auto* meter = definedParameter (parameters, velmora::parameter::meter))
    {
        meterSelector = std::make_unique<MeterSelector> (*meter, selectorArt);
        meterSelector->setBounds (Faceplate::meterSelectorBounds);
        faceplate.addAndMakeVisible (*meterSelector);
    }

    vuNeedle.setBounds (Faceplate::vuWindow);
    faceplate.addAndMakeVisible (vuNeedle);
    pilotLamp.setBounds (Faceplate::pilotLampBounds);
    faceplate.addAndMakeVisible (pilotLamp);

    const auto scale = scaleFromStored (parameters.state.getProperty (uiScaleProperty, static_cast<double> (defaultScale)));

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, fullWidth, fullHeight);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (static_cast<double> (static_cast<float> (fullWidth) / static_cast<float> (fullHeight)));

    // resized() runs here while scaleReady is still false: opening never writes the scale.
    setSize (juce::roundToInt (static_cast<float> (fullWidth) * scale), juce::roundToInt (static_cast<float> (fullHeight) * scale));
    scaleReady = true;

    const auto published = velmora::readPublishedNeedle (processorRef.meterSequence, processorRef.needlePosition,
                                                         processorRef.needleVelocity);
    needlePos = published.position;
    seenSequence = published.sequence;
    seenSequenceMs = lastTickMs = juce::Time::getMillisecondCounterHiRes();

    startTimer (timerIntervalMs);
}

VelmoraAudioProcessorEditor::~VelmoraAudioProcessorEditor()
{
    // A host may close the window while a knob is held. The attachments go
    // before the knobs, so the knobs' drags are ended while they are still bound.
    gainKnob.endDrag();
    peakKnob.endDrag();

    // The release of that press goes to the host's window, never to ours, and JUCE 7
    // takes mouse buttons from its own press and release events only: it would think
    // the button still down, and take the next click in a reopened editor for a drag.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    if (auto* pressed = mouse.getComponentUnderMouse(); mouse.isDragging() && (pressed == this || isParentOf (pressed)))
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();

    stopTimer();
    setLookAndFeel (nullptr);
}

void VelmoraAudioProcessorEditor::fillArtwork()
{
    using namespace BinaryData;

    fillKnobArt (gainArt, artwork->get (gain_shadow_png, gain_shadow_pngSize), artwork->get (gain_skirt_png, gain_skirt_pngSize),
                 artwork->get (gain_cap_png, gain_cap_pngSize), Faceplate::gainLayers);
    fillKnobArt (peakArt, artwork->get (peak_shadow_png, peak_shadow_pngSize), artwork->get (peak_skirt_png, peak_skirt_pngSize),
                 artwork->get (peak_cap_png, peak_cap_pngSize), Faceplate::peakLayers);
    fillKnobArt (selectorArt, artwork->get (sel_shadow_png, sel_shadow_pngSize), artwork->get (sel_skirt_png, sel_skirt_pngSize),
                 artwork->get (sel_cap_png, sel_cap_pngSize), Faceplate::selectorLayers);

    toggleArt.nut = artwork->get (toggle_nut_png, toggle_nut_pngSize);
    toggleArt.shaft = artwork->get (toggle_shaft_png, toggle_shaft_pngSize);
    toggleArt.ball = artwork->get (toggle_ball_png, toggle_ball_pngSize);
}

void VelmoraAudioProcessorEditor::placeKnob (VintageKnob& knob, const juce::String& parameterId,
                                             Faceplate::Point centre, const juce::String& title)
{
    knob.setBounds (Faceplate::knobBounds (centre));
    knob.setTitle (title);
    faceplate.addAndMakeVisible (knob);

    auto* parameter = processorRef.parameters.getParameter (parameterId);
    jassert (parameter != nullptr); // the IDs come from the parameter definitions

    if (parameter != nullptr)
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);

    // A child of the faceplate, the bubble scales with the window.
    knob.setPopupDisplayEnabled (true, true, &faceplate, velmora::popup::hoverTimeoutMs);
}

float VelmoraAudioProcessorEditor::scaleFromStored (const juce::var& stored)
{
    auto value = static_cast<double> (stored);
    if (std::isnan (value))
        value = 0.0; // "nan" is no number either

    auto s = static_cast<float> (value);
    if (s < minScale)
        s = minScale;
    else
        s = std::min (s, maxScale);

    return s;
}

float VelmoraAudioProcessorEditor::scaleForSize (int width, int height)
{
    const auto byWidth = static_cast<float> (width) / static_cast<float> (fullWidth);

    // Rounding both sides of the window to whole pixels leaves the height up to
    // 0.67 px short of the width's; a host that sets a shorter window than that
    // gets the largest editor that is still wholly visible.
    if (static_cast<float> (fullHeight) * byWidth > static_cast<float> (height) + 0.7f)
        return static_cast<float> (height) / static_cast<float> (fullHeight);

    return byWidth;
}

void VelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The faceplate and the preset bar cover the editor at its aspect ratio. A host
    // window dragged off that ratio (Ardour's frame) leaves a band to the right or
    // below: the strip runs on across it and the panel's edge colour fills the rest.
    const auto s = scaleForSize (getWidth(), getHeight());
    const auto coveredRight = static_cast<int> (std::floor (static_cast<float> (fullWidth) * s));
    const auto coveredBottom = static_cast<int> (std::floor (static_cast<float> (fullHeight) * s));
    const auto stripBottom = static_cast<float> (barHeight) * s;

    if (coveredRight < getWidth())
    {
        const juce::Rectangle<float> band (static_cast<float> (coveredRight), 0.0f, static_cast<float> (getWidth() - coveredRight), stripBottom);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (velmora::strip::top), 0.0f,
                                                           juce::Colour (velmora::strip::bottom), stripBottom));
        g.fillRect (band);
        g.setColour (juce::Colour (bandColour));
        g.fillRect (juce::Rectangle<float> (static_cast<float> (coveredRight), stripBottom,
                                            static_cast<float> (getWidth() - coveredRight), static_cast<float> (getHeight()) - stripBottom));
    }

    if (coveredBottom < getHeight())
    {
        g.setColour (juce::Colour (bandColour));
        g.fillRect (0, coveredBottom, getWidth(), getHeight() - coveredBottom);
    }
}

void VelmoraAudioProcessorEditor::resized()
{
    const auto s = scaleForSize (getWidth(), getHeight());

    presetBar.setBounds (0, 0, fullWidth, barHeight);
    presetBar.setTransform (juce::AffineTransform::scale (s));
    faceplate.setTransform (juce::AffineTransform::scale (s).translated (0.0f, static_cast<float> (barHeight) * s));

    // A host that sends the editor its own size back (Ardour does once after opening)
    // has not resized it: only a new drawn size stores a new scale.
    auto& state = processorRef.parameters.state;
    const auto stored = scaleFromStored (state.getProperty (uiScaleProperty, static_cast<double> (defaultScale)));
    const auto drawnWidth = [] (float scale)
    { return juce::roundToInt (static_cast<float> (fullWidth) * scale); };

    if (scaleReady && drawnWidth (s) != drawnWidth (stored))
        state.setProperty (uiScaleProperty, static_cast<double> (s), nullptr);
}

bool VelmoraAudioProcessorEditor::isSettled (double nowMs) const
{
    const auto rawValue = [this] (const char* id)
    {
        const auto* raw = processorRef.parameters.getRawParameterValue (id);
        return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
    };
    const auto powerRaw = rawValue (velmora::parameter::power.id);

    const auto leverAtRest = [] (const ToggleSwitch& lever)
    { return lever.leverPos == (lever.getToggleState() ? 1.0f : 0.0f); };

    return processorRef.meterSequence.load (std::memory_order_acquire) == seenSequence && nowMs - seenSequenceMs > velmora::needleHoldMs && needleVel == 0.0f && needlePos == velmora::needleRestTarget (rawValue (velmora::parameter::meter.id), powerRaw) && lampLevel == lampTarget (powerRaw) && leverAtRest (limitSwitch) && leverAtRest (powerSwitch) && (meterSelector == nullptr || meterSelector->getDisplayAngle() == Faceplate::selectorAngles[static_cast<size_t> (meterSelector->getSelectedPosition())]);
}

void VelmoraAudioProcessorEditor::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto dt = velmora::tickSeconds (now, lastTickMs);
    lastTickMs = now;

    // Under wine a settled editor's menus and dialogs still need their repaints pushed.
    if (isSettled (now))
    {
        repaintFallback.tick (now);
        return;
    }

    limitSwitch.advance (dt);
    powerSwitch.advance (dt);
    if (meterSelector != nullptr)
        meterSelector->advance (dt);

    const auto rawValue = [this] (const char* id)
    {
        const auto* raw = processorRef.parameters.getRawParameterValue (id);
        return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
    };
    const auto powerRaw = rawValue (velmora::parameter::power.id);
    const auto meterRaw = rawValue (velmora::parameter::meter.id);

    const auto published = velmora::readPublishedNeedle (processorRef.meterSequence, processorRef.needlePosition,
                                                         processorRef.needleVelocity);
    velmora::stepNeedleDisplay (needlePos, needleVel, seenSequence, seenSequenceMs, published,
                                juce::Time::getMillisecondCounterHiRes(), dt, meterRaw, powerRaw);
    const auto restTarget = velmora::needleRestTarget (meterRaw, powerRaw);
    if (now - seenSequenceMs > velmora::needleHoldMs && std::abs (needlePos - restTarget) < needleRestTolerance && std::abs (needleVel) < needleStillVelocity)
    {
        needlePos = restTarget;
        needleVel = 0.0f;
    }
    vuNeedle.setValue (needlePos);

    velmora::stepLampDisplay (lampLevel, dt, powerRaw);
    if (std::abs (lampLevel - lampTarget (powerRaw)) < lampRestTolerance)
        lampLevel = lampTarget (powerRaw);
    pilotLamp.setLevel (lampLevel);

    repaintFallback.tick (now);
}

//==============================================================================
// The processor's factory lives here, so that the engine includes nothing of the editor.
juce::AudioProcessorEditor* VelmoraAudioProcessor::createEditor()
{
    return new VelmoraAudioProcessorEditor (*this);
}
