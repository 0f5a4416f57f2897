#pragma once

#include "ui/editor/HeaderWidgets.h"
#include "ui/editor/PresetBar.h"
#include "ui/style/MasteringLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace sorbel
{
class FullScreenMode;
class MasteringChainProcessor;
class MeterColumns;
class UserPrompts;

// The header row: the logo and its About and tint buttons, master power, SETTINGS, the presets and
// snapshot slots (its PresetBar), ALL D RESET, undo and redo with the step count, the zoom button
// and its menu, the skin box, and below the row the output meters' scale button and its menu. It
// also places the UNITY and IMAGE VIEW buttons the editor lends it. Owns its controls and their
// state; it reaches the processor through parameter attachments, the stored UI settings, the
// start-up defaults and the undo-history accessors, sets the output meters' mode on the meter
// columns it is lent, and asks the editor for everything else through the callbacks below.
// Message thread.
class HeaderBar
{
public:
    // What the editor lends the header.
    struct Context
    {
        MasteringChainProcessor& processor;
        juce::AudioProcessorValueTreeState& parameters;
        juce::Component& editor;  // repainted after power and slot changes; guards menu answers
        juce::Component& content; // the controls go here
        UserPrompts& prompts;
        const FullScreenMode& fullScreen;
        MeterColumns& meterColumns;
        juce::Button& unityButton;     // attached and placed here, owned by the editor
        juce::Button& imageViewButton; // placed here, owned by the editor
    };

    explicit HeaderBar (const Context&);
    ~HeaderBar();

    // What the header asks of the editor. onApplySkin: show a skin (and store it in the processor
    // when `store`). The zoom menu's choices: full screen on or off, its GUI size in percent, a
    // window scale.
    std::function<void (int skin, bool store)> onApplySkin;
    std::function<void()> onAllReset, onAbout, onSettings;
    std::function<void()> onEnterFullScreen, onExitFullScreen;
    std::function<void (int percent)> onFullScreenSize;
    std::function<void (double scale)> onWindowScale;

    // Styles every control and adds it to the content (the callbacks must be set).
    void attach();
    // Places the header's controls and the lent buttons at their design positions.
    void layout();
    // Once a pass: the undo position and count, the arrows' enabled state, the slot buttons and
    // the preset caption.
    void sync()
    {
        refreshHistoryControls();
        presets.sync();
    }
    // Follows the logo tint stored in the processor (another editor of the instance changed it).
    void followStoredTint();
    // The skin box's colours from the skin painting now.
    void colourSkinCombo();
    void setZoomCaption (const juce::String& caption) { zoomButton.setButtonText (caption); }
    void paintLogo (juce::Graphics&) const;

    // Steps the undo history by delta and shows the step it reached.
    void stepHistory (int delta);
    void showZoomMenu();
    void handleZoomMenuResult (int result);
    void showOutputMeterMenu();
    void handleOutputMeterMenuResult (int result);

    PresetBar& getPresets() noexcept { return presets; }
    int getLogoTint() const noexcept { return logoTint; }
    int getHeaderLogoEnd() const noexcept { return headerLogoEnd; }
    juce::Button& getUndoButton() noexcept { return undoButton; }
    juce::Button& getRedoButton() noexcept { return redoButton; }
    const HistoryCountView& getHistoryCount() const noexcept { return historyCount; }
    juce::TextButton& getZoomButton() noexcept { return zoomButton; }
    juce::TextButton& getMeterScaleButton() noexcept { return meterScaleButton; }
    juce::String getMeterScaleLabel() const { return meterScaleButton.getButtonText(); }
    juce::TextButton& getAboutButton() noexcept { return aboutButton; }
    juce::TextButton& getAllResetButton() noexcept { return allResetButton; }
    juce::Button& getSettingsButton() noexcept { return settingsButton; }
    juce::ComboBox& getSkinCombo() noexcept { return skinCombo; }

private:
    void refreshHistoryControls();
    void updateUndoRedoEnabled();
    void clickLogo();
    void updateMeterScaleLabel();
    void markSavedStartupSkin();
    // Shows one of the header's menus under its button; a chosen item goes to `handle` while the
    // editor still exists.
    void showMenuUnder (juce::Button& button, juce::PopupMenu menu, void (HeaderBar::*handle) (int result));

    Context context;
    MasteringChainProcessor& processor;

    juce::Rectangle<float> logoArea { 12.0f, 14.0f, 132.0f, 36.0f };
    juce::TextButton aboutButton, logoButton;
    int logoTint = 0;
    juce::TextButton settingsButton { "SETTINGS" };
    int headerLogoEnd = 0;
    CurvedArrowButton undoButton { 0 }, redoButton { 1 };
    HistoryCountView historyCount;
    juce::TextButton zoomButton { "100 %" };
    PowerButton powerButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> powerAttachment, unityAttachment;
    PresetBar presets;
    juce::TextButton allResetButton { "ALL D RESET" };
    MasteringLookAndFeel::PaddedComboBox skinCombo;
    juce::TextButton meterScaleButton;
    int outputMeterMode = 0;

    JUCE_DECLARE_NON_COPYABLE (HeaderBar)
};
} // namespace sorbel
