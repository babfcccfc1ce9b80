#pragma once

#include "controls/LinkChip.h"
#include "controls/SidechainChip.h"
#include "presets/PresetBar.h"
#include "tests/presets/PresetFixture.h"

#include <atomic>
#include <functional>

// Records every repaint a component asks for, without a window: the
// framework hands each request to the component's cached image first. The
// component owns it once attached; a request stops here.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setCachedComponentImage (counter);
        counter->areas.clear(); // attaching asks for one itself
        return *counter;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back ({});
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    // An empty rectangle stands for the whole component.
    std::vector<juce::Rectangle<int>> areas;
};

// A processor in a temporary HOME, with the strip built the way the editor
// builds it: the bar on the preset manager, the chips in its slots.
class StripFixture : public PresetFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The texts the editor gives the link chip.
    static const juce::String linkOnText;
    static const juce::String linkOffText;

    velmora::PresetBar& bar();
    void addChips();

    std::unique_ptr<velmora::SidechainChip> makeSidechainChip();
    std::unique_ptr<velmora::LinkChip> makeLinkChip();

    // Runs the message loop, so timers, async updates and modal callbacks run.
    static void pump (int milliseconds = 20);

    // Runs it until the condition holds, for at most the given time (a loaded
    // machine may run timers late); returns the condition.
    static bool pumpUntil (std::function<bool()> condition, int maxMilliseconds = 3000);

    // Mouse events as the framework delivers them, in the component's coordinates.
    static juce::MouseEvent mouseAt (juce::Component&, juce::Point<float> position, juce::Point<float> downAt);
    static void click (juce::Component&, juce::Point<float> down, juce::Point<float> up);
    static void click (juce::Component& c, juce::Point<float> at)
    {
        click (c, at, at);
    }

    // Puts a component in a window of its own, with the keyboard focus: a
    // popup menu closes itself at once when no window of the process has it.
    static void showInWindow (juce::Component&);

    // The open popup menu's window, if any.
    static juce::Component* openMenu();

    // The modal window on top, if it is an alert window.
    static juce::AlertWindow* openAlert();
    static void closeAllModals();

    // Values the side-chain chip reads, as the processor publishes them.
    std::atomic<float> keyLevelDb { -120.0f };
    std::atomic<bool> keyArriving { false };

    std::unique_ptr<velmora::PresetBar> strip;
    std::unique_ptr<velmora::SidechainChip> sidechainChip;
    std::unique_ptr<velmora::LinkChip> linkChip;
};
