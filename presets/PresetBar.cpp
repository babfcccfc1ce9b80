/*
 * Draws and runs the strip with which the user steps through presets, picks one from a menu or
 * saves a new one; the presets themselves are read and changed through the PresetManager. A press
 * and release in the same zone starts a load, the menu or the save dialog, and the popups report
 * back later through callbacks guarded by safe pointers. The shown name, category and modified
 * flag are copies that timerCallback() refreshes ten times a second and after user actions. The
 * areas set in resized() serve both painting and hit testing, so the two stay in step.
 */
#include "presets/PresetBar.h"

#include "ui/Style.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora
{
    namespace
    {
        // Lengths in units of a 54-pixel-high strip; everything scales from the height.
        constexpr float referenceHeight = 54.0f;
        // At a height of 54 the scale is 1 and the field is 400 wide; at 27 the scale is 0.5, so
        // the field is 200 wide and 27 - 8 = 19 high.
        constexpr float fieldWidth = 400.0f;
        constexpr float fieldInset = 16.0f; // field and slots: height less this
        constexpr float arrowWidth = 44.0f;
        constexpr float arrowInset = 12.0f;
        constexpr float arrowOffset = 30.0f; // arrow centre outside the field's edge
        constexpr float saveWidth = 100.0f;
        constexpr float saveInset = 20.0f;
        // Counted from the next arrow's right edge to the middle of the button: at scale 1 an
        // arrow ending at x = 852 puts the middle at 924 and the button's left edge at 874.
        constexpr float saveOffset = 72.0f; // save centre right of the next arrow
        constexpr float titleMargin = 40.0f;
        constexpr float slotGap = 26.0f;

        // The action ids must form one unbroken run, since itemIdForIndex() and indexForItemId()
        // skip the whole run at once. An action with an id outside it could collide with a
        // preset's.
        constexpr int firstActionId = PresetBar::saveAsItemId;
        constexpr int lastActionId = PresetBar::showFolderItemId;
        constexpr int actionCount = lastActionId - firstActionId + 1;

        // Text beyond ASCII goes through CharPointer_UTF8, because the framework's plain char
        // constructor expects ASCII.
        const juce::String titleSuffix (juce::CharPointer_UTF8 ("  \xc2\xb7  PRESETS"));
        const juce::String saveAsText (juce::CharPointer_UTF8 ("Save Preset As\xe2\x80\xa6"));

        juce::Colour colour (juce::uint32 argb)
        {
            return juce::Colour (argb);
        }

        const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
        const juce::String emptyNameMessage ("Type a name for the preset first. It is stored with your user presets.");

        // The longest start of the text that, with an ellipsis, fits the width.
        juce::String elided (const juce::String& text, const juce::Font& font, float maxWidth)
        {
            // Text that fits comes back unchanged, and addPresetItem() relies on that: it compares
            // the result with the input to learn whether anything was cut.
            if (font.getStringWidthFloat (text) <= maxWidth)
                return text;

            // A binary search over the number of characters kept. tooLong starts at the full
            // length, which has just failed even without the ellipsis; 0 is taken as fitting
            // without a test. With 20 characters of which 13 fit, the tries are 10, 15, 12, 13 and
            // 14, and fits ends at 13.
            int fits = 0, tooLong = text.length();
            while (tooLong - fits > 1)
            {
                const auto middle = (fits + tooLong) / 2;
                if (font.getStringWidthFloat (text.substring (0, middle).trimEnd() + ellipsis) <= maxWidth)
                    fits = middle;
                else
                    tooLong = middle;
            }

            // If not even one character fits, fits is still 0 and the result is the ellipsis
            // alone, even where that is wider than maxWidth.
            return text.substring (0, fits).trimEnd() + ellipsis;
        }

        // A menu item whose text was cut short: drawn like any other item, with
        // the whole text as its tooltip.
        class ElidedMenuItem final : public juce::PopupMenu::CustomComponent,
                                     public juce::SettableTooltipClient
        {
        public:
            ElidedMenuItem (const juce::String& fullText, juce::String shownText, bool isTicked)
                : shown (std::move (shownText)), ticked (isTicked)
            {
                setTooltip (fullText);
            }

            // Sizing by the cut text keeps one long name from widening the whole menu.
            void getIdealSize (int& idealWidth, int& idealHeight) override
            {
                getLookAndFeel().getIdealPopupMenuItemSize (shown, false, -1, idealWidth, idealHeight);
            }

            void paint (juce::Graphics& g) override
            {
                getLookAndFeel().drawPopupMenuItem (g, getLocalBounds(), false, true, isItemHighlighted(), ticked, false,
                                                    shown, {}, nullptr, nullptr);
            }

        private:
            juce::String shown;
            bool ticked;
        };

        // Tooltips for the menu's cut-short items only. The editor's own tooltip
        // window lives inside the editor and does not reach the menu's window.
        class MenuTooltips final : public juce::TooltipWindow
        {
        public:
            MenuTooltips()
                : juce::TooltipWindow (nullptr)
            {
            }

            // A tooltip window without a parent looks at whatever component is under the mouse, in
            // the editor too. Everything but an ElidedMenuItem therefore answers with an empty
            // tip, which shows nothing.
            juce::String getTipFor (juce::Component& c) override
            {
                return dynamic_cast<ElidedMenuItem*> (&c) != nullptr ? juce::TooltipWindow::getTipFor (c) : juce::String();
            }
        };

        void addPresetItem (juce::PopupMenu& menu, int itemId, const juce::String& text, bool ticked, const juce::Font& font)
        {
            juce::PopupMenu::Item item (text);
            item.itemID = itemId;
            item.isTicked = ticked;

            const auto shown = elided (text, font, PresetBar::maxMenuTextWidth);
            // Text that fits keeps the framework's standard item. The new component is
            // reference-counted and is held by the item from here on.
            if (shown != text)
                item.customComponent = new ElidedMenuItem (text, shown, ticked);

            menu.addItem (std::move (item));
        }

        // The bar's dialogs: drawn at the popup scale instead of the window's,
        // and the keyboard focus handed to one of their controls once the
        // window system lets the new window have it.
        class StripDialog final : public juce::AlertWindow,
                                  private juce::Timer
        {
        public:
            StripDialog (const juce::String& title, const juce::String& message, juce::Component* centreOver, float scaleToUse)
                : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, centreOver),
                  scale (scaleToUse)
            {
            }

            // popupScale() has divided the global factor out, so it is multiplied back here. With
            // a global factor of 1.25 and an editor at 1.5, popupScale() gives 1.2 and this
            // returns 1.5.
            float getDesktopScaleFactor() const override
            {
                return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
            }

            // Asks for the focus at once and leaves the retries to the timer. The target is held
            // by a safe pointer, so a control deleted in the meantime only ends the retries.
            void focusWhenShown (juce::Component& target)
            {
                focusTarget = &target;
                attempts = 0;
                target.grabKeyboardFocus();
                startTimer (focusRetryMs);
            }

        private:
            // A new window is not viewable at once (and a window manager may hand the
            // focus elsewhere first); until it is, asking the X server for the focus fails.
            static constexpr int focusRetryMs = 20;
            // At 20 ms apart, 100 tries last about two seconds; after that the window stops
            // pulling itself to the front.
            static constexpr int maximumAttempts = 100;

            void timerCallback() override
            {
                auto* peer = getPeer();
                // The null test comes first because the last term uses focusTarget. Success needs
                // both the window and the control to hold the focus, and a component that is not
                // on the desktop has no peer to ask.
                if (focusTarget == nullptr || ++attempts > maximumAttempts || (peer != nullptr && peer->isFocused() && focusTarget->hasKeyboardFocus (false)))
                {
                    stopTimer();
                    return;
                }

                toFront (true);
                focusTarget->grabKeyboardFocus();
            }

            float scale;
            juce::Component::SafePointer<juce::Component> focusTarget;
            int attempts = 0;
        };

        // Finds a button by the name it was given in addButton(). The result is null when there is
        // no match, so callers test it before use.
        juce::TextButton* findButton (juce::AlertWindow& window, const juce::String& name)
        {
            for (auto* child : window.getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == name)
                    return button;
            return nullptr;
        }

        void drawChevron (juce::Graphics& g, float cx, float cy, float s, float direction, juce::Colour c)
        {
            // direction -1 points left, +1 points right
            juce::Path chevron;
            // With direction 1 the two ends lie 4.4 units left of the centre and the tip 4.4 right
            // of it; direction -1 flips the signs and mirrors the shape.
            chevron.startNewSubPath (cx - direction * 4.4f * s, cy - 8.0f * s);
            chevron.lineTo (cx + direction * 4.4f * s, cy);
            chevron.lineTo (cx - direction * 4.4f * s, cy + 8.0f * s);
            g.setColour (c);
            g.strokePath (chevron, juce::PathStrokeType (2.6f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    } // namespace

    //==============================================================================
    PresetBar::PresetBar (PresetManager& managerToUse)
        : manager (managerToUse)
    {
        // setSize() runs the first layout, and the direct timerCallback() fills in the shown
        // preset if the catalogue is ready, so the first paint need not wait for the timer.
        setSize (defaultWidth, defaultHeight);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        timerCallback();
        startTimer (100);
    }

    // Stops whatever could still call back or stay on screen: the timer, an open menu, then the
    // dialogs. A popup callback that runs after the bar is gone finds its safe pointer null and
    // does nothing.
    PresetBar::~PresetBar()
    {
        stopTimer();

        // The framework leaves a menu open when its target goes away. Only
        // one menu can be open at a time, so closing all closes ours.
        if (menuOpen)
            juce::PopupMenu::dismissAllActiveMenus();

        // A dialog leaves its modal state before it is destroyed. The false asks whether it is
        // modal at all, not whether it is the front one, so a dialog beneath another modal window
        // is ended too.
        for (auto* dialog : { saveDialog.get(), failureAlert.get() })
            if (dialog != nullptr && dialog->isCurrentlyModal (false))
                dialog->exitModalState (0);

        saveDialog.reset();
        failureAlert.reset();
        menuTooltips.reset();
    }

    //==============================================================================
    void PresetBar::setLeftSlot (juce::Component* component, std::function<int (int)> widthFor)
    {
        setSlot (leftSlot, component, std::move (widthFor));
    }

    void PresetBar::setRightSlot (juce::Component* component, std::function<int (int)> widthFor)
    {
        setSlot (rightSlot, component, std::move (widthFor));
    }

    // Becoming a child passes no ownership in this framework. The layout runs again because a slot
    // gets its bounds only in resized(), and the repaint is needed because filling or emptying the
    // left slot changes the title's text.
    void PresetBar::setSlot (Slot& slot, juce::Component* component, std::function<int (int)> widthFor)
    {
        slot.component = component;
        slot.widthFor = std::move (widthFor);

        if (component != nullptr)
            addAndMakeVisible (component);

        resized();
        repaint();
    }

    //==============================================================================
    float PresetBar::scale() const noexcept
    {
        // Only the height counts, so a wider strip gains space between its parts but does not
        // enlarge them.
        return static_cast<float> (getHeight()) / referenceHeight;
    }

    // At a scale of 0.5 a length of 25 gives 12.5 and becomes 12, while 27 gives 13.5 and becomes
    // 14.
    int PresetBar::scaled (float value) const noexcept
    {
        // Half-way cases round to even under the default rounding mode.
        return static_cast<int> (std::nearbyint (value * scale()));
    }

    juce::Font PresetBar::titleFont() const
    {
        return strip::titleFont (scale());
    }

    // The suffix is dropped when the left slot is filled, because that component sits straight
    // after the bare product name. resized() measures the same upper-case name, so the two must
    // change together.
    juce::String PresetBar::getTitleText() const
    {
        const auto title = manager.getProductName().toUpperCase();
        return leftSlot.component == nullptr ? title + titleSuffix : title;
    }

    // Works outward from the centred field in whole pixels. A strip of 1200 by 54 gets the field
    // at x 400, y 8, size 400 by 38; the arrows at x 348 and 808, size 44 by 42; and the save
    // button at x 874, size 100 by 34.
    void PresetBar::resized()
    {
        const auto w = getWidth();
        const auto h = getHeight();
        const auto s = scale();

        const auto fieldW = scaled (fieldWidth);
        fieldArea = { w / 2 - fieldW / 2, h / 2 - (h - scaled (fieldInset)) / 2, fieldW, h - scaled (fieldInset) };

        const auto arrowW = scaled (arrowWidth);
        const auto arrowH = h - scaled (arrowInset);
        const auto arrowY = h / 2 - arrowH / 2;
        // The offset runs to the arrow's middle, so half its width is taken off as well: 400 - 30
        // - 22 = 348 on the left and 400 + 400 + 30 - 22 = 808 on the right.
        previousArea = { fieldArea.getX() - scaled (arrowOffset) - arrowW / 2, arrowY, arrowW, arrowH };
        nextArea = { fieldArea.getX() + fieldW + scaled (arrowOffset) - arrowW / 2, arrowY, arrowW, arrowH };

        const auto saveW = scaled (saveWidth);
        const auto saveH = h - scaled (saveInset);
        saveArea = { nextArea.getX() + arrowW + scaled (saveOffset) - saveW / 2, h / 2 - saveH / 2, saveW, saveH };

        const auto slotH = h - scaled (fieldInset);
        const auto slotY = scaled (fieldInset) / 2;
        // The width function is given the slot's height, so a component can keep its proportions.
        // Without one the slot is six times as wide as it is high, 228 for a height of 38.
        const auto slotWidth = [slotH] (const Slot& slot)
        { return slot.widthFor != nullptr ? slot.widthFor (slotH) : 6 * slotH; };

        if (leftSlot.component != nullptr)
        {
            // Measured in the font that paint() uses for the title. At scale 1 a title 150 pixels
            // wide puts the slot at 26 + 40 + 150 = 216.
            const auto titleWidth = titleFont().getStringWidthFloat (manager.getProductName().toUpperCase());
            const auto x = juce::roundToInt (slotGap * s + titleMargin * s + titleWidth);
            leftSlot.component->setBounds (x, slotY, slotWidth (leftSlot), slotH);
        }

        if (rightSlot.component != nullptr)
        {
            const auto slotW = slotWidth (rightSlot);
            rightSlot.component->setBounds (w - scaled (slotGap) - slotW, slotY, slotW, slotH);
        }
    }

    //==============================================================================
    void PresetBar::paint (juce::Graphics& g)
    {
        const auto s = scale();
        const auto W = static_cast<float> (getWidth());
        const auto H = static_cast<float> (getHeight());

        g.setGradientFill (juce::ColourGradient::vertical (colour (strip::top), 0.0f, colour (strip::bottom), H));
        g.fillAll();
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRect (0.0f, 0.0f, W, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.65f));
        g.fillRect (0.0f, H - 2.0f * s, W, 2.0f * s);

        // A pressed arrow moves down by one unit. A hovered one gets a disc 36 units across, which
        // stays inside its 44 by 42 area even when pressed.
        const auto drawArrow = [&] (juce::Rectangle<int> zone, int code, float direction)
        {
            const auto cx = zone.toFloat().getCentreX();
            const auto cy = zone.toFloat().getCentreY() + (pressedZone == code ? s : 0.0f);

            if (hoverZone == code)
            {
                g.setColour (colour (strip::accent).withAlpha (0.1f));
                g.fillEllipse (cx - 18.0f * s, cy - 18.0f * s, 36.0f * s, 36.0f * s);
                drawChevron (g, cx, cy, s, direction, colour (strip::text));
            }
            else
            {
                drawChevron (g, cx, cy, s, direction, colour (strip::dim));
            }
        };

        drawArrow (previousArea, previousZone, -1.0f);
        drawArrow (nextArea, nextZone, 1.0f);

        // Preset field
        {
            const auto field = fieldArea.toFloat();
            const auto x = field.getX();
            const auto y = field.getY();
            const auto w = field.getWidth();
            const auto h = field.getHeight();
            const auto r = h / 2.0f;
            const auto hovered = hoverZone == fieldZone;

            g.setColour (colour (strip::well));
            g.fillRoundedRectangle (field, r);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.45f), y,
                                                               juce::Colours::transparentBlack, y + 8.0f * s));
            g.fillRoundedRectangle (field, r);
            g.setColour (hovered ? colour (strip::accent).withAlpha (0.75f) : colour (strip::line));
            g.drawRoundedRectangle (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, r, 1.2f * s);

            const auto categoryFont = strip::categoryFont (s);
            const auto category = shownCategory.toUpperCase();
            // The width less 24 units at each end is shared out in turn to category, gap, triangle
            // and name. Each share is capped by what is left, so none can become negative.
            const auto inner = juce::jmax (w - 48.0f * s, 0.0f);
            const auto L = juce::jmin (inner, categoryFont.getStringWidthFloat (category) + 4.0f * s);
            g.setFont (categoryFont);
            g.setColour (colour (strip::accent));
            g.drawText (category, juce::Rectangle<float> (x + 24.0f * s, y, L, h), juce::Justification::centredLeft, false);

            const auto dividerHeight = 0.42f * h;
            g.setColour (colour (strip::line));
            // Centred in the 24-unit gap after the category: 12 units in, less half the line's own
            // width.
            g.fillRect (x + 24.0f * s + L + 12.0f * s - 0.5f * s, y + (h - dividerHeight) / 2.0f, s, dividerHeight);

            // At scale 1 the field is 400 wide and inner is 352. A category with L = 60 leaves A =
            // 292; the gap takes 24 and the triangle 22, so the name gets N = 246.
            const auto A = inner - L;
            const auto G = juce::jmin (A, 24.0f * s);
            const auto C = juce::jmin (A - G, 22.0f * s);
            const auto N = A - G - C;

            const auto tx = x + 24.0f * s + L + G + N + C / 2.0f;
            const auto ty = y + h / 2.0f;
            juce::Path triangle;
            triangle.addTriangle (tx - 5.0f * s, ty - 2.5f * s, tx + 5.0f * s, ty - 2.5f * s, tx, ty + 3.5f * s);
            g.setColour (colour (hovered ? strip::text : strip::dim));
            g.fillPath (triangle);

            const auto nameFont = strip::nameFont (s);
            const auto nameLeft = x + 24.0f * s + L + G;
            // The mark follows the name by 10 units but stops 4 units before the end of the name's
            // share, clear of the triangle. With N = 246 a name 100 wide puts it at nameLeft +
            // 110; one 300 wide puts it at nameLeft + 242, and the name is then cut to 237.
            const auto markX = juce::jmin (nameLeft + N - 4.0f * s, nameLeft + nameFont.getStringWidthFloat (shownName) + 10.0f * s);

            // A name cut short with an ellipsis would run into the mark, so it
            // stops 2s before the mark's edge; a name that fits is not touched.
            const auto nameWidth = modified ? juce::jlimit (0.0f, N, markX - 5.0f * s - nameLeft) : N;
            g.setFont (nameFont);
            g.setColour (colour (strip::text));
            g.drawText (shownName, juce::Rectangle<float> (nameLeft, y, nameWidth, h), juce::Justification::centredLeft, true);

            if (modified)
            {
                g.setColour (colour (strip::accent));
                g.fillEllipse (markX - 3.0f * s, ty - 3.0f * s, 6.0f * s, 6.0f * s);
            }
        }

        // Save button
        {
            const auto zone = saveArea.toFloat();
            const auto corner = zone.getHeight() / 2.0f;
            const auto hovered = hoverZone == saveZone;

            // The button stays lit while the mouse is held down, even when dragged off it, because
            // pressedZone is cleared only on release.
            if (pressedZone == saveZone || hovered)
            {
                g.setColour (colour (strip::accent).withAlpha (pressedZone == saveZone ? 0.25f : 0.12f));
                g.fillRoundedRectangle (zone, corner);
            }

            g.setColour (colour (strip::accent).withAlpha (hovered ? 0.95f : 0.6f));
            g.drawRoundedRectangle (zone.getX() + 0.5f, zone.getY() + 0.5f, zone.getWidth() - 1.0f, zone.getHeight() - 1.0f, corner, 1.2f * s);
            g.setFont (strip::saveFont (s));
            g.setColour (colour (hovered ? strip::text : strip::accent));
            g.drawText ("SAVE", zone, juce::Justification::centred, false);
        }

        // The rectangle starts at 40 units and is 60 units narrower than the arrow's x, so the
        // title ends 20 units before the previous arrow; a longer one is cut with an ellipsis.
        g.setFont (titleFont());
        g.setColour (colour (strip::dim).withAlpha (0.8f));
        g.drawText (getTitleText(),
                    juce::Rectangle<float> (titleMargin * s, 0.0f, static_cast<float> (previousArea.getX()) - 60.0f * s, H),
                    juce::Justification::centredLeft,
                    true);
    }

    //==============================================================================
    int PresetBar::zoneAt (juce::Point<int> position) const
    {
        // contains() takes the left and top edges and leaves out the right and bottom ones.
        if (previousArea.contains (position))
            return previousZone;
        if (fieldArea.contains (position))
            return fieldZone;
        if (saveArea.contains (position))
            return saveZone;
        if (nextArea.contains (position))
            return nextZone;
        return noZone;
    }

    void PresetBar::mouseMove (const juce::MouseEvent& e)
    {
        const auto zone = zoneAt (e.getPosition());

        // The mouse can move many times within one zone, so only a change of zone costs a repaint.
        if (zone != hoverZone)
        {
            hoverZone = zone;
            repaint();
        }
    }

    // Only the hover is cleared. pressedZone stays, so dragging out and back in before the release
    // still counts as a click.
    void PresetBar::mouseExit (const juce::MouseEvent&)
    {
        hoverZone = noZone;
        repaint();
    }

    void PresetBar::mouseDown (const juce::MouseEvent& e)
    {
        pressedZone = zoneAt (e.getPosition());
        repaint();
    }

    // Acts on release, and only in the zone where the press began, so a click can be called off by
    // dragging away. pressedZone is cleared before the action, so nothing is drawn as pressed
    // while a menu or dialog is open.
    void PresetBar::mouseUp (const juce::MouseEvent& e)
    {
        const auto zone = zoneAt (e.getPosition());
        const auto pressed = pressedZone;
        pressedZone = noZone;

        if (zone == pressed && zone != noZone)
        {
            // Stepping wraps round at both ends. With 31 entries, previous from 0 gives (0 + 31 -
            // 1) % 31 = 30 and next from 30 gives 31 % 31 = 0. The empty list is caught first,
            // because a remainder by zero is undefined.
            const auto count = static_cast<int> (manager.getEntries().size());
            const auto current = manager.getCurrentIndex();

            if (count == 0 && (zone == previousZone || zone == nextZone))
                ; // nothing to step to
            else if (zone == previousZone)
                loadOnUsersBehalf ((current + count - 1) % count);
            else if (zone == nextZone)
                loadOnUsersBehalf ((current + 1) % count);
            else if (zone == fieldZone)
                showMenu();
            else if (zone == saveZone)
                showSaveDialog();

            // Shows a step's result without waiting for the next tick. The menu and the dialog
            // finish later and refresh the strip themselves.
            timerCallback();
        }

        repaint();
    }

    //==============================================================================
    void PresetBar::timerCallback()
    {
        // A first instance beside a large library reads it on a thread of its own; the
        // strip shows the selection once that is done rather than wait for it here.
        if (! manager.isCatalogueAtHand())
            return;

        const auto& entries = manager.getEntries();
        // A negative index turns into a huge size_t, so the one comparison with size() catches
        // both that and an index past the end; name and category are then blank.
        const auto index = static_cast<size_t> (manager.getCurrentIndex());
        const auto name = index < entries.size() ? entries[index].name : juce::String();
        const auto category = index < entries.size() ? entries[index].category : juce::String();
        const auto isModified = manager.isModified();

        // Comparing first keeps an idle strip from being repainted ten times a second.
        if (name == shownName && category == shownCategory && isModified == modified)
            return;

        shownName = name;
        shownCategory = category;
        modified = isModified;
        repaint();
    }

    //==============================================================================
    int PresetBar::itemIdForIndex (int index)
    {
        // Ids start at 1 because a menu reports 0 when nothing is chosen. Index firstActionId - 1
        // would land on the first action's id, so from there on actionCount is added, which makes
        // that index lastActionId + 1.
        return index + 1 < firstActionId ? index + 1 : index + 1 + actionCount;
    }

    // The inverse of itemIdForIndex(), and the two must change together: lastActionId + 1 comes
    // back as index firstActionId - 1. Action ids, 0 and negative ids give -1.
    int PresetBar::indexForItemId (int itemId)
    {
        if (itemId >= 1 && itemId < firstActionId)
            return itemId - 1;
        if (itemId > lastActionId)
            return itemId - 1 - actionCount;
        return -1;
    }

    juce::PopupMenu PresetBar::buildMenu() const
    {
        const auto& entries = manager.getEntries();
        const auto current = manager.getCurrentIndex();
        const auto count = static_cast<int> (entries.size());
        // Null when the current index is outside the list; the category ticks and the Delete item
        // test for that.
        const auto* currentEntry = current >= 0 && current < count ? &entries[static_cast<size_t> (current)] : nullptr;

        juce::PopupMenu menu;
        menu.addSectionHeader ("FACTORY");
        // Entry 0 stands by itself above the categories, which is why the factory loops below
        // start at 1.
        if (count > 0)
            menu.addItem (itemIdForIndex (0), entries.front().name, true, current == 0);

        // Categories keep the order in which they first appear in the catalogue, not the
        // alphabet's.
        juce::StringArray categories;
        for (int i = 1; i < count; ++i)
            if (entries[static_cast<size_t> (i)].isFactory)
                categories.addIfNotAlreadyThere (entries[static_cast<size_t> (i)].category);

        for (const auto& category : categories)
        {
            juce::PopupMenu submenu;
            for (int i = 1; i < count; ++i)
            {
                const auto& entry = entries[static_cast<size_t> (i)];
                if (entry.isFactory && entry.category == category)
                    submenu.addItem (itemIdForIndex (i), entry.name, true, i == current);
            }

            // Marks the sub-menu that holds the current preset. Entry 0 is left out because it is
            // in none of them, whatever its category says.
            const auto holdsCurrent = currentEntry != nullptr && currentEntry->isFactory && current != 0 && currentEntry->category == category;
            menu.addSubMenu (category, submenu, true, nullptr, holdsCurrent);
        }

        menu.addSeparator();
        menu.addSectionHeader ("USER");

        const auto itemFont = getLookAndFeel().getPopupMenuFont();
        // Holds positions rather than names, because both the item id and the tick are worked out
        // from the catalogue index.
        std::vector<int> users;
        for (int i = 0; i < count; ++i)
            if (! entries[static_cast<size_t> (i)].isFactory)
                users.push_back (i);

        if (users.empty())
        {
            // Disabled, and with a negative id, which handleMenuResult() would not act on either.
            menu.addItem (-1, "No user presets yet", false, false);
        }
        else if (static_cast<int> (users.size()) <= maxInlineUserPresets)
        {
            for (const auto i : users)
                addPresetItem (menu, itemIdForIndex (i), entries[static_cast<size_t> (i)].name, i == current, itemFont);
        }
        else
        {
            // By first letter, in catalogue order (the catalogue sorts user presets by name).
            std::vector<std::pair<juce::String, std::vector<int>>> letters;
            for (const auto i : users)
            {
                // Leading spaces do not count and case is ignored, so "echo" and "Echo" share a
                // group. A name that starts with a digit or a sign goes under "#".
                const auto first = entries[static_cast<size_t> (i)].name.trimStart()[0];
                const auto key = juce::CharacterFunctions::isLetter (first) ? juce::String::charToString (juce::CharacterFunctions::toUpperCase (first))
                                                                            : juce::String ("#");
                auto found = std::find_if (letters.begin(), letters.end(), [&key] (const auto& group)
                                           { return group.first == key; });
                // insert() may move the vector's contents, so found is replaced by the position it
                // returns before it is used.
                if (found == letters.end())
                    found = letters.insert (letters.end(), { key, {} });
                found->second.push_back (i);
            }

            // Each end of a range gets a third of the menu's text width, which leaves the last
            // third for the dash between them.
            const auto rangeEnd = [&entries, &itemFont] (int index)
            { return elided (entries[static_cast<size_t> (index)].name, itemFont, maxMenuTextWidth / 3.0f); };

            // A letter with more presets than a sub-menu holds opens into ranges of them,
            // each within the limit; past 40 ranges the framework sets the letter's own
            // list in columns.
            const auto addItems = [&] (juce::PopupMenu& into, const std::vector<int>& members, size_t from, size_t to)
            {
                for (auto k = from; k < to; ++k)
                {
                    const auto i = members[k];
                    addPresetItem (into, itemIdForIndex (i), entries[static_cast<size_t> (i)].name, i == current, itemFont);
                }
            };
            // Looks from the first position up to, but not including, the second. std::find
            // returns the end of the span when the current preset is not in it.
            const auto holds = [current] (const std::vector<int>& members, size_t from, size_t to)
            { return std::find (members.begin() + static_cast<long> (from), members.begin() + static_cast<long> (to), current) != members.begin() + static_cast<long> (to); };

            for (const auto& [key, members] : letters)
            {
                const auto size = members.size();
                juce::PopupMenu letter;

                if (size <= static_cast<size_t> (maxItemsPerSubMenu))
                {
                    addItems (letter, members, 0, size);
                }
                else
                {
                    // Both divisions round up, which spreads the presets evenly. If the limit were
                    // 30, 61 presets would give (61 + 29) / 30 = 3 ranges of (61 + 2) / 3 = 21, so
                    // 21, 21 and 19 instead of 30, 30 and 1.
                    const auto ranges = (size + maxItemsPerSubMenu - 1) / maxItemsPerSubMenu;
                    const auto perRange = (size + ranges - 1) / ranges;
                    for (size_t start = 0; start < size; start += perRange)
                    {
                        // The last range may be short, so its end is clamped to size; members[end
                        // - 1] then stays a valid entry for the label.
                        const auto end = std::min (size, start + perRange);
                        juce::PopupMenu range;
                        addItems (range, members, start, end);
                        const auto label = rangeEnd (members[start]) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 ")) + rangeEnd (members[end - 1]);
                        letter.addSubMenu (label, range, true, nullptr, holds (members, start, end));
                    }
                }

                menu.addSubMenu (key, letter, true, nullptr, holds (members, 0, size));
            }
        }

        menu.addSeparator();
        menu.addItem (saveAsItemId, saveAsText);
        // Delete is offered only while a user preset is selected, and names it so that the user
        // sees what will go.
        if (currentEntry != nullptr && ! currentEntry->isFactory)
            addPresetItem (menu, deleteItemId, "Delete \"" + currentEntry->name + "\"", false, itemFont);
        menu.addItem (showFolderItemId, "Show Preset Folder");
        return menu;
    }

    void PresetBar::showMenu()
    {
        auto menu = buildMenu();
        // The menu is not a child of the bar and would not inherit its look-and-feel, so it is
        // handed over here, and to the tooltip window below.
        menu.setLookAndFeel (&getLookAndFeel());

        // The framework draws a menu at the scale of its target component.
        const auto options = juce::PopupMenu::Options()
                                 .withTargetComponent (&popupTarget())
                                 .withTargetScreenArea (localAreaToGlobal (fieldArea));

        // Set before the menu opens and cleared by its callback, so the destructor knows whether a
        // menu is left to close. showMenuAsync() returns at once, and the bar may be gone by the
        // time a result arrives.
        menuOpen = true;
        menuTooltips = std::make_unique<MenuTooltips>();
        menuTooltips->setLookAndFeel (&getLookAndFeel());
        menu.showMenuAsync (options, [bar = juce::Component::SafePointer<PresetBar> (this)] (int result)
                            {
            if (bar != nullptr)
            {
                bar->menuOpen = false;
                bar->menuTooltips.reset();
                bar->handleMenuResult (result);
            } });
    }

    juce::Component& PresetBar::popupTarget()
    {
        // The editor: its scale is the host's and the desktop's; the bar's own
        // transform below it only carries the window's size.
        auto* holder = getParentComponent();
        // Without a parent, or with one shrunk below scale 1, the bar itself is the target.
        return holder != nullptr && juce::Component::getApproximateScaleFactorForComponent (holder) >= 1.0f ? *holder : *this;
    }

    float PresetBar::popupScale() const
    {
        // The global factor is taken out because StripDialog multiplies it back in. The lower
        // limit of 1 keeps dialogs at full size over a shrunken editor.
        auto* holder = getParentComponent();
        const auto held = holder != nullptr ? juce::Component::getApproximateScaleFactorForComponent (holder) / juce::Desktop::getInstance().getGlobalScaleFactor()
                                            : 1.0f;
        return juce::jmax (1.0f, held);
    }

    // The arrows and the menu both load through here. onPresetLoaded runs only when load() reports
    // success, and not for changes that the timer merely notices.
    void PresetBar::loadOnUsersBehalf (int index)
    {
        if (manager.load (index) && onPresetLoaded != nullptr)
            onPresetLoaded (index);
    }

    void PresetBar::handleMenuResult (int result)
    {
        if (result == 0)
            return;

        // Action ids are positive too, so they are compared before the general case that treats a
        // positive id as a preset.
        if (result == saveAsItemId)
        {
            showSaveDialog();
        }
        else if (result == deleteItemId)
        {
            manager.deleteUser (manager.getCurrentIndex());
        }
        else if (result == showFolderItemId)
        {
            const auto folder = manager.getPresetFolder();
            // A missing folder is created first, so that there is something to reveal.
            if (! folder.isDirectory())
                folder.createDirectory();
            folder.revealToUser();
        }
        else if (result > 0)
        {
            const auto index = indexForItemId (result);
            if (index >= 0)
                loadOnUsersBehalf (index);
        }

        timerCallback();
    }

    //==============================================================================
    void PresetBar::showSaveDialog()
    {
        // Drops a dialog that is still open, so there is at most one.
        saveDialog.reset();
        auto dialog = std::make_unique<StripDialog> ("Save Preset",
                                                     "Name your preset. It is stored with your user presets.",
                                                     this,
                                                     popupScale());
        // focusWhenShown() belongs to StripDialog, so a pointer of that type is kept when
        // ownership moves to saveDialog.
        auto* shown = dialog.get();
        saveDialog = std::move (dialog);
        saveDialog->setLookAndFeel (&getLookAndFeel());

        const auto& entries = manager.getEntries();
        const auto index = static_cast<size_t> (manager.getCurrentIndex());
        // A selected user preset offers its own name. Otherwise the box starts blank, and
        // confirmSave() does not go on until a name is typed.
        const auto isUser = index < entries.size() && ! entries[index].isFactory;
        saveDialog->addTextEditor ("name", isUser ? entries[index].name : juce::String(), "Name");

        if (auto* editor = saveDialog->getTextEditor ("name"))
            editor->moveCaretToEnd();

        // The numbers are the modal results. finishSaveDialog() saves only on 1, so Cancel saves
        // nothing.
        saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
        saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

        // Save (or Return) with no name keeps the dialog open and says why,
        // instead of closing with nothing saved.
        if (auto* save = findButton (*saveDialog, "Save"))
            save->onClick = [this]
            { confirmSave(); };

        // A dialog replaced by a newer one still reports (with 0) once it is
        // gone; only the open one may finish.
        saveDialog->enterModalState (true,
                                     juce::ModalCallbackFunction::create ([bar = juce::Component::SafePointer<PresetBar> (this),
                                                                           dialog = juce::Component::SafePointer<juce::AlertWindow> (saveDialog.get())] (int result)
                                                                          {
                                         if (bar != nullptr && dialog != nullptr && dialog == bar->saveDialog.get())
                                             bar->finishSaveDialog (result); }),
                                     false);

        // Typing goes straight into the name: SAVE, type, Return.
        if (auto* box = saveDialog->getTextEditor ("name"))
            shown->focusWhenShown (*box);
    }

    // Takes the place of the button's usual closing. A name made only of spaces counts as empty.
    // Nothing is saved here: exitModalState (1) leads to the modal callback, which passes the 1 to
    // finishSaveDialog().
    void PresetBar::confirmSave()
    {
        if (saveDialog == nullptr)
            return;

        auto* box = saveDialog->getTextEditor ("name");
        if (box != nullptr && box->getText().trim().isEmpty())
        {
            saveDialog->setMessage (emptyNameMessage);
            box->grabKeyboardFocus();
            return;
        }

        saveDialog->exitModalState (1);
    }

    void PresetBar::finishSaveDialog (int result)
    {
        // The name is read before the reset below, because the text box belongs to the dialog and
        // goes with it.
        juce::String name;
        if (saveDialog != nullptr)
            if (auto* editor = saveDialog->getTextEditor ("name"))
                name = editor->getText().trim();

        saveDialog.reset();

        // A save that fails leaves every file as it was; the user must hear of it,
        // or the preset they think they kept is gone when the project closes.
        if (result == 1 && name.isNotEmpty() && ! manager.saveUser (name))
            tellSaveFailed (name);

        timerCallback();
    }

    // failureAlert owns the alert, so the framework is told not to delete it. The callback checks
    // that its alert is still the current one, so a late report from an older alert cannot close a
    // newer one.
    void PresetBar::tellSaveFailed (const juce::String& name)
    {
        auto created = std::make_unique<StripDialog> ("Preset Not Saved",
                                                      "\"" + name + "\" could not be saved. The preset folder may be read-only, or the disk full.\n\n" + manager.getPresetFolder().getFullPathName(),
                                                      this,
                                                      popupScale());
        auto* shown = created.get();
        failureAlert = std::move (created);
        failureAlert->setLookAndFeel (&getLookAndFeel());
        failureAlert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
        failureAlert->enterModalState (true,
                                       juce::ModalCallbackFunction::create ([bar = juce::Component::SafePointer<PresetBar> (this),
                                                                             alert = juce::Component::SafePointer<juce::AlertWindow> (failureAlert.get())] (int)
                                                                            {
                                           if (bar != nullptr && alert != nullptr && alert == bar->failureAlert.get())
                                               bar->failureAlert.reset(); }),
                                       false);

        // With the focus on OK, Return or Escape closes the alert without a click first.
        if (auto* ok = findButton (*failureAlert, "OK"))
            shown->focusWhenShown (*ok);
    }
} // namespace velmora
