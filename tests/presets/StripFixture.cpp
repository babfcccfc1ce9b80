/*
 * Builds a preset bar and its chips around a test processor, then drives them as a user would:
 * direct mouse calls, a running message loop, and lookups of the open menu or alert. bar() makes
 * the bar on first use; addChips() fills its two slots with chips that read the processor's
 * parameters and, for the side-chain, the fixture's own atomics. Work that a component defers to
 * the message loop runs when a test calls pump() or a helper built on it.
 */
#include "tests/presets/StripFixture.h"

#include <dlfcn.h>

namespace
{
    // The framework installs its quiet X error handler only in a standalone
    // application. Without a window manager, Xvfb lacks some of the atoms it
    // sets on new windows, and Xlib's default handler ends the process over
    // such a harmless error, so the windows these tests open need this one.
    int ignoreXError (void*, void*)
    {
        return 0;
    }

    // RTLD_NOLOAD returns a handle only if the library is already in the process, so this does
    // nothing until JUCE has loaded X. That is why SetUp() touches the Desktop first.
    void ignoreXErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
            if (auto* set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                set (ignoreXError);
    }
} // namespace

const juce::String StripFixture::linkOnText (
    "Stereo link: ON. One optical cell is driven by the louder side and turns both channels down together, so the stereo image holds.");
const juce::String StripFixture::linkOffText (
    "Stereo link: OFF (dual mono). Each channel compresses on its own, with the same settings.");

void StripFixture::SetUp()
{
    PresetFixture::SetUp();
    juce::Desktop::getInstance(); // loads the X library
    ignoreXErrors();
}

void StripFixture::TearDown()
{
    // Modal callbacks run while the strip still exists. The strip goes before the chips because it
    // was handed raw pointers to them.
    closeAllModals();
    strip.reset();
    sidechainChip.reset();
    linkChip.reset();
    pump (10);
    PresetFixture::TearDown();
}

velmora::PresetBar& StripFixture::bar()
{
    if (strip == nullptr)
        strip = std::make_unique<velmora::PresetBar> (processor().presetManager);
    return *strip;
}

std::unique_ptr<velmora::SidechainChip> StripFixture::makeSidechainChip()
{
    // The callbacks capture this and load the atomics on each call, so a test changes the level by
    // assigning, and the chip must not outlive the fixture.
    return std::make_unique<velmora::SidechainChip> (
        parameter (processor(), "scExternal"),
        [this]
        { return keyLevelDb.load(); },
        [this]
        { return keyArriving.load(); });
}

std::unique_ptr<velmora::LinkChip> StripFixture::makeLinkChip()
{
    return std::make_unique<velmora::LinkChip> (parameter (processor(), "stereoLink"), linkOnText, linkOffText);
}

void StripFixture::addChips()
{
    sidechainChip = makeSidechainChip();
    linkChip = makeLinkChip();
    bar().setLeftSlot (sidechainChip.get(), velmora::SidechainChip::widthFor);
    bar().setRightSlot (linkChip.get(), velmora::LinkChip::widthFor);
}

void StripFixture::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool StripFixture::pumpUntil (std::function<bool()> condition, int maxMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)maxMilliseconds;
    // The condition is tested again after the loop, even when it ended the loop, so it must give
    // the same answer twice in a row.
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        pump (5);
    return condition();
}

// The last argument marks the event as dragged when the position has left the press point.
juce::MouseEvent StripFixture::mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             position,
                             juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &c,
                             &c,
                             now,
                             downAt,
                             now,
                             1,
                             position != downAt);
}

// Calls the handlers directly, with no hit test: the component gets the press even where it would
// not accept the mouse.
void StripFixture::click (juce::Component& c, juce::Point<float> down, juce::Point<float> up)
{
    c.mouseDown (mouseAt (c, down, down));
    c.mouseUp (mouseAt (c, up, down));
}

void StripFixture::showInWindow (juce::Component& c)
{
    c.addToDesktop (0);
    c.setVisible (true);
    c.setWantsKeyboardFocus (true);
    // The new window needs some message loop time before it can take the focus.
    pump (50);
    c.grabKeyboardFocus();
}

// JUCE names its popup windows "menu". The pointer is valid only until the menu is dismissed.
juce::Component* StripFixture::openMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

juce::AlertWindow* StripFixture::openAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

void StripFixture::closeAllModals()
{
    // Dismisses open menus and dialogs and lets their callbacks run.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump (20);
}
