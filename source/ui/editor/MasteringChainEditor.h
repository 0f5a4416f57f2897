#pragma once

#include "diagnostics/FileEventLog.h"
#include "processor/ChainIds.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/editor/ChainSection.h"
#include "ui/editor/BypassSolo.h"
#include "ui/editor/ChainStrip.h"
#include "ui/editor/ClickRecorder.h"
#include "ui/editor/EditorGauges.h"
#include "ui/editor/EditorGeometry.h"
#include "ui/editor/FileChooserWindow.h"
#include "ui/editor/FullScreenMode.h"
#include "ui/editor/HeaderBar.h"
#include "ui/editor/ImageViewTips.h"
#include "ui/editor/MeterColumns.h"
#include "ui/editor/MeterPass.h"
#include "ui/editor/MeterRangeButton.h"
#include "ui/editor/RepaintStatistics.h"
#include "ui/editor/SettingsDialog.h"
#include "ui/editor/SupportReport.h"
#include "ui/editor/SorbelPromptOverlay.h"
#include "ui/editor/TickWatch.h"
#include "ui/editor/UserPrompts.h"
#include "ui/panels/CompressorPanel.h"
#include "ui/panels/DeEsserPanel.h"
#include "ui/panels/EQPanel.h"
#include "ui/panels/LimiterPanel.h"
#include "ui/panels/SaturatorPanel.h"
#include "ui/panels/WidePanel.h"
#include "ui/frames/GaugeService.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/views/CorrButton.h"
#include "ui/views/CorrelationView.h"
#include "ui/views/MatchButton.h"
#include "ui/views/MatchPanel.h"
#include "ui/frames/FrameClock.h"
#include "ui/views/MeterComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace sorbel
{
class MasteringChainProcessor;

// The plug-in's one editor window. All of the user interface lives in EditorContent, a child laid
// out once in a fixed 1320 x 832 design space and scaled to the window by one transform, so a host
// resize costs a transform change and a repaint. The editor reads the processor on its 16 ms tick
// through atomics and accessors and writes it only through parameters, the chain order, the slot
// and history calls and atomics; nothing here blocks or allocates on the audio thread.
//
// Members are declared in construction order; the destructor stops the gauge thread and the
// timers first, so nothing that draws or ticks outlives what it uses. Message thread only.
class MasteringChainEditor : public juce::AudioProcessorEditor,
                             public juce::DragAndDropContainer
{
public:
    static constexpr int designWidth = sorbel::designWidth;
    static constexpr int designHeight = sorbel::designHeight;
    static constexpr int tickIntervalMs = 1000 / 60;
    static constexpr double meterPassSpacingMs = 12.5;
    static constexpr int settlePasses = 12;

    explicit MasteringChainEditor (MasteringChainProcessor&);
    ~MasteringChainEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void mouseUp (const juce::MouseEvent&) override;

    // The design-space child that holds every control; scaled by the window scale.
    class EditorContent : public juce::Component
    {
    public:
        explicit EditorContent (MasteringChainEditor& owner);
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void resized() override;

    private:
        MasteringChainEditor& editor;
    };

    //==============================================================================================
    // Window size and zoom.
    double getScreenFitScale() const;
    void setWindowScale (double scale);
    void applyUiStateFromProcessor();
    void applySkin (int skin, bool storeInProcessor);

    // The editor's periodic duties (with the window's refreshes at most every 12.5 ms, every
    // 16 ms while refreshes are missing) and the meter and status pass they launch at most every
    // 12.5 ms.
    void runTick();
    // Stops the ticks and the refresh-driven passes for good (for a caller that runs the ticks
    // itself; the destructor does the same).
    void stopTicks();
    void updateMetersAndStatus();

    // The image view's copy of the TIPS button and the tip text, while it covers the analyser.
    const ImageViewTips& getImageViewTips() const noexcept { return imageViewTips; }

    // The meter pass's power fade.
    float getPassFade() const noexcept { return meterPass.getFade(); }
    MeterComponent& getMeter (int index) noexcept { return meterColumns.getMeter (index); }
    MatchPanel& getMatchPanel() noexcept { return matchPanel; }
    MatchButton& getUnityButton() noexcept { return unityButton; }
    CorrButton& getImageViewButton() noexcept { return imageViewButton; }
    DeEsserPanel& getDeEsserPanel() noexcept { return deEsserPanel; }
    WidePanel& getWidePanel() noexcept { return widePanel; }
    CorrelationView& getImageView() noexcept { return imageView; }
    SaturatorPanel& getSaturatorPanel() noexcept { return saturatorPanel; }
    LimiterPanel& getLimiterPanel() noexcept { return limiterPanel; }
    CompressorPanel& getCompressorPanel() noexcept { return compressorPanel; }
    EQPanel& getEqPanel() noexcept { return eqPanel; }

    // The chain strip.
    void rebuildChainStrip() { chainStrip.rebuild(); }
    void swapChainPositions (int from, int to) { chainStrip.swapPositions (from, to); }
    void layoutContent();

    //==============================================================================================
    // What tests and neighbouring views look at.
    EditorContent& getContent() noexcept { return content; }
    ChainSection* getChainSection (int position) const { return chainStrip.getSection (position); }
    const sorbel::ChainOrder& getChainOrderShown() const noexcept { return chainStrip.getOrderShown(); }
    bool isZoomTrackingArmed() const noexcept { return zoomTrackingArmed; }
    sorbel::GaugeService& getGaugeService() noexcept { return gauges.getService(); }

    //==============================================================================================
    // The header row (the HeaderBar part, with the presets and snapshot slots in its PresetBar) and
    // the prompts that ask and tell the user (the UserPrompts part).
    HeaderBar& getHeader() noexcept { return header; }
    PresetBar& getPresets() noexcept { return header.getPresets(); }

    // A prompt over the whole content; the callback gets (1 accepted / 0 not, trimmed name) on a
    // later turn of the loop, and only while this editor exists. False off the message thread.
    bool showPromptOverlay (const juce::String& title, const juce::String& message, bool hasTextField,
                            const juce::String& initialText, const juce::String& okText, const juce::String& cancelText,
                            SorbelPromptOverlay::ResultCallback callback)
    {
        return prompts.showPromptOverlay (title, message, hasTextField, initialText, okText, cancelText, std::move (callback));
    }
    // A prompt without a field whose callback runs only on OK; off the message thread it shows
    // nothing, logs a line and drops the callback.
    void sorbelDialog (const juce::String& title, const juce::String& message, const juce::String& okText,
                       const juce::String& cancelText, std::function<void()> callback)
    {
        prompts.sorbelDialog (title, message, okText, cancelText, std::move (callback));
    }
    void showConfirmBox (const juce::String& title, const juce::String& message, std::function<void()> callback,
                         const juce::String& okText)
    {
        prompts.showConfirmBox (title, message, std::move (callback), okText);
    }
    void showMessageBox (const juce::String& title, const juce::String& message) { prompts.showMessageBox (title, message); }
    SorbelPromptOverlay* getCurrentPrompt() const noexcept { return prompts.getCurrentPrompt(); }

    // How menus and file choosers are shown. The defaults show JUCE's popup menu at its target
    // and the editor's file chooser (launchFileChooser); tests put their own in place so that
    // nothing opens a window. A chooser leaves full screen before it shows.
    using MenuLauncher = sorbel::UserPrompts::MenuLauncher;
    using FileChooserLauncher = sorbel::UserPrompts::FileChooserLauncher;
    void setMenuLauncher (MenuLauncher launcher) { prompts.setMenuLauncher (std::move (launcher)); }
    void setFileChooserLauncher (FileChooserLauncher launcher) { prompts.setFileChooserLauncher (std::move (launcher)); }

    // The skin this editor paints in (its instance's), 0..5.
    int getSkinIndex() const noexcept { return skinIndex; }

    const TickWatch::MinuteReportState& getMinuteReport() const noexcept { return tickWatch.getMinuteReport(); }

    //==============================================================================================
    // The settings card and what the diagnostic log reads.
    void openSettingsDialog();
    SettingsDialog* getSettingsDialog() const noexcept { return settingsDialog.get(); }
    MasteringChainProcessor& getProcessor() noexcept { return processor; }
    FFTMeterComponent& getAnalyser() noexcept { return analyser; }
    const RepaintStatistics& getRepaintStatistics() const noexcept { return repaintStatistics; }
    double getWorstTickGapMs() const noexcept { return tickWatch.getWorstTickGapMs(); }
    bool isFullScreenShown() const noexcept { return fullScreenMode.isOn(); }
    std::vector<sorbel::ClickRecord> getClickRecords() const { return clickRecorder.getClickRecords(); }
    juce::StringArray getFileEvents() const { return getFileEventLog().getLines(); }

    //==============================================================================================
    // The periphery (MasteringChainEditor.cpp; full screen in MasteringChainEditorWindow.cpp): the input blocker, the display
    // reset, tips, the full-screen mode the zoom menu asks for and the About card; the
    // parts BypassSolo, ClickRecorder and FullScreenMode. The blocker and the unshrink timer are
    // in EditorPeriphery.h.
    class InputBlocker;
    using FullScreenWindow = sorbel::FullScreenWindow;
    class UnshrinkTimer;

    void toggleBypassSolo (int unit) { bypassSolo.toggle (unit); }
    void bypassSoloWatchdog() { bypassSolo.watchdog(); }
    void endBypassSolo (const juce::String& reason) { bypassSolo.end (reason); }
    bool isBypassSoloActive() const noexcept { return bypassSolo.isActive(); }
    int getBypassSoloUnit() const noexcept { return bypassSolo.getUnit(); }
    BypassButton* getUnitBypassButton (int unit) const;

    void resetAllDisplayScales();
    juce::String tipTextForKey (const juce::String& key) const;
    juce::String tipTextUnderMouse() const;
    void showTipUnderMouse();

    void enterFullScreen();
    void exitFullScreen();
    void setFullScreenSize (int percent);
    void returnFocusToHost() { fullScreenMode.returnFocusToHost(); }
    FullScreenWindow* getFullScreenWindow() const noexcept { return fullScreenMode.getWindow(); }
    juce::TextButton& getExitButton() noexcept { return fullScreenMode.getExitButton(); }

    void toggleAboutOverlay();
    juce::Component* getAboutOverlay() const noexcept { return aboutOverlay.get(); }
    // Whether one of the cards over the editor shows: the About card, the settings card or a prompt.
    bool isOverlayOpen() const noexcept { return aboutOverlay != nullptr || settingsDialog != nullptr || prompts.getCurrentPrompt() != nullptr; }

    InputBlocker& getInputBlocker() noexcept { return *inputBlocker; }
    int getPressCount() const noexcept { return clickRecorder.getPressCount(); }
    int getReleaseCount() const noexcept { return clickRecorder.getReleaseCount(); }
    int getClickCount() const noexcept { return clickRecorder.getClickCount(); }

private:
    void connectPeriphery();
    void layoutPeriphery();
    void closePeriphery();
    // A press in another unit than the soloed one ends the bypass solo; a plain press on any
    // BYPASS ends it without toggling that button.
    void endSoloOnPress (const juce::MouseEvent&);
    void fillHostWindowWithSkin();
    void runUnshrink();

    void paintBackdrop (juce::Graphics&);
    void paintJoiningLine (juce::Graphics&);
    void noteContentPaintStart (const juce::Graphics&);
    void configureMeterColumns();
    void setImageViewShown (bool shown);
    void connectListens();
    void closeListens();

    // 1-10: bookkeeping of the shell.
    EditorContent content;
    int uiStateGenerationSeen = 0;
    bool internalResize = false;
    bool zoomTrackingArmed = false;
    int zoomSettleTicks = 0;

    // 11-19: processor, look-and-feel.
    MasteringChainProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    sorbel::BypassSolo bypassSolo;
    MasteringLookAndFeel lookAndFeel;

    // 20-27: frame pacing, presets, views and panels.
    std::unique_ptr<juce::VBlankAttachment> vblank;
    // The tick runs from the window's refreshes (at most once per tickSpacingMs) and, while they
    // are missing, from the shared frame timer every 16 ms; the editor's own timer stays off.
    struct TickClock : sorbel::FrameClock::Client
    {
        explicit TickClock (MasteringChainEditor& e) : editor (e) {}
        void frameClockTick() override
        {
            countDelivery();
            // A tick covering a gap just before a refresh ran one: not twice within the spacing.
            if (juce::Time::getMillisecondCounterHiRes() - editor.tickWatch.getLastTickMs() >= tickSpacingMs)
                editor.runTick();
        }
        MasteringChainEditor& editor;
    } tickClock { *this };
    static constexpr double tickSpacingMs = 12.5;
    FFTMeterComponent analyser;
    EQPanel eqPanel;
    CompressorPanel compressorPanel;
    SaturatorPanel saturatorPanel;
    DeEsserPanel deEsserPanel;
    WidePanel widePanel;
    LimiterPanel limiterPanel;
    MatchPanel matchPanel;
    CorrelationView imageView;
    CorrButton imageViewButton;
    MatchButton unityButton;

    // 28-32: chain strip, meters, gauges and their service.
    sorbel::ChainStrip chainStrip { processor, parameters, content, { &eqPanel, &compressorPanel, &saturatorPanel, &deEsserPanel } };
    sorbel::MeterColumns meterColumns { content, parameters };
    sorbel::EditorGauges gauges { meterColumns.getMeter (0) };
    int meterPassCount = 0;

    // 34-39: header.
    sorbel::HeaderBar header { { processor, parameters, *this, content, prompts, fullScreenMode, meterColumns, unityButton, imageViewButton } };
    int skinIndex = 0;

    // 40: tick bookkeeping.
    sorbel::TickWatch tickWatch { processor };
    juce::ComponentPeer* lastPeer = nullptr;
    bool overlayState = false;
    sorbel::ImageViewTips imageViewTips { analyser.getControlRow(), imageView };
    RepaintStatistics repaintStatistics;
    RepaintStatistics::Areas repaintAreas;
    std::unique_ptr<SettingsDialog> settingsDialog;

    // 41: meter and status pass readouts.
    sorbel::MeterPass meterPass { processor,
                                  { meterColumns, eqPanel, compressorPanel, saturatorPanel, deEsserPanel, widePanel, limiterPanel, matchPanel,
                                    unityButton },
                                  gauges.getService() };

    // 42: prompts, menus and file choosers.
    sorbel::UserPrompts prompts { content };

    // 43: the periphery. Declared last, so they go first: the timers stop and the full-screen
    // window closes before anything they touch.
    std::unique_ptr<juce::Component> aboutOverlay;
    std::unique_ptr<UnshrinkTimer> unshrinkTimer;
    sorbel::FullScreenMode fullScreenMode;
    sorbel::ClickRecorder clickRecorder { *this, content };
    bool clickSpyAdded = false;
    std::unique_ptr<InputBlocker> inputBlocker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringChainEditor)
};
} // namespace sorbel
