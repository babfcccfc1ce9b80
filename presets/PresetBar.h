#pragma once

#include "presets/PresetManager.h"
#include "ui/Faceplate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velmora
{
    /** The strip across the top of the editor: title, optional left and right
        controls, previous and next arrows, the preset field that opens the
        preset menu, and SAVE. Keeps no preset data: it polls the manager.
    */
    class PresetBar : public juce::Component,
                      public juce::SettableTooltipClient,
                      public juce::Timer
    {
    public:
        static constexpr int defaultWidth = Faceplate::editorWidth;
        static constexpr int defaultHeight = Faceplate::stripHeight;

        // Past this many user presets the menu lists them in sub-menus by first
        // letter, each holding at most maxItemsPerSubMenu; a letter with more is
        // split into ranges.
        static constexpr int maxInlineUserPresets = 24;
        static constexpr int maxItemsPerSubMenu = 40;
        // Names wider than this (in the menu's font) are cut short with an
        // ellipsis in the menu, and shown whole in a tooltip.
        static constexpr float maxMenuTextWidth = 420.0f;

        // Fixed menu results, above every preset item's ID.
        enum MenuAction
        {
            saveAsItemId = 10001,
            deleteItemId = 10002,
            showFolderItemId = 10003
        };

        enum Zone
        {
            noZone = -1,
            previousZone = 0,
            fieldZone = 1,
            saveZone = 2,
            nextZone = 3
        };

        explicit PresetBar (PresetManager& manager);
        ~PresetBar() override;

        // The control is not owned; widthFor gives its width for a slot height.
        void setLeftSlot (juce::Component* component, std::function<int (int)> widthFor);
        void setRightSlot (juce::Component* component, std::function<int (int)> widthFor);

        void showMenu();
        void showSaveDialog();

        // Called after the bar has loaded a preset on the user's behalf (arrows
        // or menu), with its catalogue index.
        std::function<void (int index)> onPresetLoaded;

        /** The scale the menu, the dialogs and their text are drawn at: that of
            whatever holds the bar (a host's zoom, the desktop's), leaving out the
            bar's own transform, which carries only the window's size; never
            below 1. */
        float popupScale() const;

        // The menu as showMenu opens it, and what a chosen ID does.
        juce::PopupMenu buildMenu() const;
        void handleMenuResult (int result);

        // Preset items are catalogue index + 1, skipping the fixed action IDs.
        static int itemIdForIndex (int index);
        static int indexForItemId (int itemId);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void timerCallback() override;

        juce::Rectangle<int> getPreviousArea() const noexcept
        {
            return previousArea;
        }
        juce::Rectangle<int> getNextArea() const noexcept
        {
            return nextArea;
        }
        juce::Rectangle<int> getFieldArea() const noexcept
        {
            return fieldArea;
        }
        juce::Rectangle<int> getSaveArea() const noexcept
        {
            return saveArea;
        }
        int zoneAt (juce::Point<int> position) const;

        // The title as drawn: the product name, with "  ·  PRESETS" when the left slot is empty.
        juce::String getTitleText() const;

        // Shown names as last polled.
        const juce::String& getShownName() const noexcept
        {
            return shownName;
        }
        const juce::String& getShownCategory() const noexcept
        {
            return shownCategory;
        }
        bool isShownModified() const noexcept
        {
            return modified;
        }

    private:
        struct Slot
        {
            juce::Component* component = nullptr;
            std::function<int (int)> widthFor;
        };

        void setSlot (Slot&, juce::Component*, std::function<int (int)>);
        void confirmSave();
        void finishSaveDialog (int result);
        void loadOnUsersBehalf (int index);
        juce::Component& popupTarget();
        void tellSaveFailed (const juce::String& name);
        float scale() const noexcept;
        int scaled (float value) const noexcept;
        juce::Font titleFont() const;

        juce::Rectangle<int> previousArea, nextArea, fieldArea, saveArea;
        PresetManager& manager;
        juce::String shownName;
        juce::String shownCategory;
        bool modified = false;
        int hoverZone = noZone;
        int pressedZone = noZone;
        bool menuOpen = false;
        std::unique_ptr<juce::AlertWindow> saveDialog;
        std::unique_ptr<juce::AlertWindow> failureAlert;
        std::unique_ptr<juce::TooltipWindow> menuTooltips;
        Slot leftSlot, rightSlot;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
    };
} // namespace velmora
