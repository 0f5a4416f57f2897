#pragma once

#include "ui/editor/DlgButton.h"
#include "ui/editor/FileChooserWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// A choice chip of the settings card; only the dialog lights it, from the row's getter.
namespace sorbel
{
class EngineChip : public juce::Button
{
public:
    explicit EngineChip (const juce::String& label);
    void paintButton (juce::Graphics&, bool over, bool down) override;
};

// The editor's settings card: it dims the whole editor and shows rows of choice chips (FFT
// RENDER, PRIORITY, GR READOUT, EQ THREADS) and the SAVE LOG, MANUAL and CLOSE buttons. It knows
// nothing of the analyser, the processor or files: everything goes through the callbacks the
// editor fills, and a row whose callbacks are missing is not shown. It never deletes itself; it
// posts onClose. Message thread only.
class SettingsDialog : public juce::Component, private juce::Timer
{
public:
    struct Callbacks
    {
        std::function<int()> getEngineChoice;
        std::function<void (int)> setEngineChoice;
        std::function<juce::String()> getEngineStatus;
        std::function<int()> getDisplayPriority;
        std::function<void (int)> setDisplayPriority;
        std::function<juce::String()> makeSupportReport;
        std::function<int()> getGrReadoutLarge;
        std::function<void (bool)> setGrReadoutLarge;
        std::function<int()> getEqThreadMode;
        std::function<void (int)> setEqThreadMode;
        std::function<juce::String()> getEqThreadStatus;
        std::function<bool (juce::String&)> openManual;
        std::function<void()> leaveFullScreen;
    };

    // Asks for the file to save the log to (the default file offered) and calls back with the
    // choice, or with a null file when the user cancelled. Replaceable for tests.
    using SaveChooser = std::function<void (const juce::File& defaultFile, std::function<void (const juce::File&)> done)>;

    explicit SettingsDialog (Callbacks callbacks);
    ~SettingsDialog() override;

    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // The SAVE LOG action: offers "SORBEL_log_<local time>.txt" on the Desktop (in the home
    // folder when there is no desktop folder), then writes the log to the chosen file and shows
    // the outcome next to the button: what failed, when it failed.
    void saveDiagnosticLog();
    void writeDiagnosticLogFile (const juce::File& chosen);
    void setSaveChooser (SaveChooser replacement) { saveChooser = std::move (replacement); }

    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    const juce::String& getMessage() const noexcept { return message; }

    enum Chip { renderAuto, renderGpu, renderGpuCpu, renderCpu, priorityResolution, priorityFrameRate,
                readoutLarge, readoutStandard, eqAuto, eqOn, eqOff, numChips };
    EngineChip& getChip (Chip c) noexcept { return *chips[static_cast<size_t> (c)]; }
    DlgButton& getCloseButton() noexcept { return closeButton; }
    DlgButton& getSaveLogButton() noexcept { return saveLogButton; }
    DlgButton& getManualButton() noexcept { return manualButton; }

    // How often the status timer found a new text and repainted; for tests.
    int getStatusRepaintCount() const noexcept { return statusRepaints; }

private:
    void timerCallback() override;
    void postClose();
    void refreshLitChips();
    bool hasRenderRows() const { return static_cast<bool> (callbacks.setEngineChoice) || static_cast<bool> (callbacks.makeSupportReport); }

    Callbacks callbacks;
    std::array<std::unique_ptr<EngineChip>, numChips> chips;
    DlgButton closeButton { "CLOSE", 3 }, saveLogButton { "SAVE LOG", 2 }, manualButton { "MANUAL", 2 };
    juce::Rectangle<int> card;
    std::unique_ptr<sorbel::FileChooserSession> chooser;
    SaveChooser saveChooser;
    juce::String message;
    juce::String lastEngineStatus;
    int statusRepaints = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};
} // namespace sorbel
