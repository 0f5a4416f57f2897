#pragma once

#include "ui/style/TipProvider.h"
#include "processor/ParameterIds.h"
#include "ui/raster/LimiterHistoryRaster.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/BipolarKnob.h"
#include "ui/style/BypassButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/GainReductionHold.h"
#include "ui/style/PanelBarGauge.h"
#include "ui/style/StereoLinkKnob.h"
#include "ui/frames/VBlankDriver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace sorbel
{
class MasteringChainProcessor;

// The limiter's panel with the monitoring row: six knobs, mode / dither / quality caption buttons
// over hidden combo boxes that carry the bindings, the gain-reduction and loudness history and the
// gain-reduction meter. The editor writes the meter and loudness fields every tick. Message thread;
// only the meter's gauge picture may be drawn on the gauge thread.
class LimiterPanel : public juce::Component, public sorbel::tips::TipProvider
{
public:
    explicit LimiterPanel (juce::AudioProcessorValueTreeState&);
    ~LimiterPanel() override;

    void registerTips();
    juce::String getTipKeyAt (juce::Point<float> p) const override;

    // 0 GR, 1 LUFS, 2 BOTH (clamped); the forced modes are re-applied by updateHistoryModeButtons.
    void setHistoryMode (int mode);
    int getHistoryMode() const noexcept { return historyMode; }
    void setLoudnessHistoryAvailable (bool available);
    bool isLoudnessHistoryAvailable() const noexcept { return loudnessHistoryAvailable; }
    void updateHistoryModeButtons();
    void resetHistoryZoom();

    std::function<void (int mode)> onHistoryModeChanged;
    std::function<void()> onBypassSolo;
    std::function<bool()> isBusyApplyingState; // true while a stored state is being applied

    juce::Rectangle<float> historyGraphArea; // the history display, panel coordinates
    int dividerHeight = 30;                  // panel coordinates

    // What the panel shows of the running limiter and of the output's loudness, as the editor's
    // meter pass hands it over (dB and LUFS; -100 for none). Message thread.
    struct LimiterLive
    {
        float gainReductionDb = 0.0f;  // 0 or negative, faded with the chain's power
        float outputLevelL = -100.0f, outputLevelR = -100.0f;
        const float* loudnessHistory = nullptr;  // loudnessHistoryCount points, copied by setLive
        int loudnessHistoryCount = 0;
        float loudnessHistoryStepSeconds = 0.3f, liveShortTerm = -100.0f, integratedLufs = -100.0f;
        float targetLufs = -100.0f;
        float maxMomentary = -100.0f, maxShortTerm = -100.0f, plr = -1.0f;
        bool unityOn = false;
        float unityGainDb = 0.0f;
    };

    // Takes one pass's live values: the bar and the readout through their holds (the bar only for
    // a 0.05 dB move), the loudness maxima and PLR together when one moves by 0.05, the UNITY gain
    // when UNITY switches or, while on, when its gain moves by more than 0.05 dB.
    void setLive (const LimiterLive&);

    // The shown values, as setLive takes them.
    float grBarLive = 0.0f, grBarHeld = 0.0f; // gain reduction now, and through grBarHold
    GainReductionHold grBarHold;
    float grReadoutLive = 0.0f, grReadoutHeld = 0.0f;
    GainReductionHold grReadoutHold;
    float outputLevelL = -100.0f, outputLevelR = -100.0f;
    float targetLufs = -100.0f;
    float maxMomentary = -100.0f, maxShortTerm = -100.0f, plr = -1.0f;
    bool unityOn = false;
    float unityGainDb = 0.0f;
    int loudnessHistoryCount = 0;
    std::array<float, 600> loudnessHistory {};
    float loudnessHistoryStepSeconds = 0.3f, liveShortTerm = -100.0f, integratedLufs = -100.0f;
    float inputGainFlashSeconds = 1.0e9f; // IN TRIM highlight phase: 0 starts it

    float historyFloorDb = -24.0f;  // -48..-3
    float historyTimeZoom = 1.0f;   // 0.15..1
    float historyScroll = 0.0f;     // smoothed right end of the loudness curve, in points

    BypassButton bypassButton;
    PanelBarGauge gauge;

    // Gain-reduction ring, one entry per paced frame.
    static constexpr int ringSize = 300;
    std::array<float, ringSize> grHistory {};
    int grHistoryWrite = 0;
    void pushGainReduction (float db);
    // The time the shown part of the ring covers: its entries times the measured interval between
    // pushes (paced frames come from the display's refresh or the 33 ms timer, so the rate varies).
    double getHistorySpanSeconds() const noexcept;

    // What the mode row, the knobs and the monitor row show (tests and the editor read them).
    juce::TextButton modeButton, playButton, exportButton, bitDepthButton, ditherButton, ditherTypeButton;
    juce::TextButton resetZoomButton { "RESET" }, floorButton { "-24dB" }, timeZoomButton { "x1" };
    std::array<juce::TextButton, 9> monitorButtons;
    juce::TextButton dimButton, polarityButton;
    std::array<juce::TextButton, 3> historyModeButtons;
    juce::Slider inTrimKnob, ceilingKnob, releaseKnob;
    BipolarKnob impactKnob;
    StereoLinkKnob stLinkKnob, stRelKnob;
    juce::ComboBox modeBox, qualityBox, playQualityBox, renderQualityBox, ispBox, bitDepthBox, ditherTypeBox;

    static constexpr std::array<int, 9> monitorModeValues { 0, 7, 1, 4, 8, 2, 5, 3, 6 };

    // Handlers behind the controls (public so tests can drive the menus' results).
    void showModeMenu();
    void showQualityMenu (bool realtime);
    void applyQualityMenuChoice (int itemId, bool realtime);
    void refreshQualityButtons();
    void applyModeChange();
    void toggleBitDepth();
    void refreshBitDepthButton();
    void showDitherTypeMenu();
    void refreshDitherTypeButton();
    void stepHistoryFloor();
    void stepHistoryTimeZoom();
    void selectMonitorMode (int value);
    void toggleDim();
    void stepPolarity();
    void refreshMonitorLook();
    void timerCallback();

    juce::Rectangle<float> getPowerRect() const noexcept { return powerRect; }
    juce::Rectangle<float> getGrMeterRect() const noexcept { return grMeterRect; }
    // The meter as the gauge thread draws it (tests and benchmarks drive it).
    PanelBarGauge& getGainReductionGauge() noexcept { return gauge; }
    int getHistoryPlateBuilds() const noexcept { return historyRaster.plateBuilds; }
    int getHistoryLineCaptures() const noexcept { return historyRaster.lineCaptures; }
    int getHistoryTextCaptures() const noexcept { return historyRaster.textCaptures; }
    int getHistoryFramesDrawn() const noexcept { return historyRaster.framesDrawn; }
    int getHistoryUnderlayFrames() const noexcept { return historyRaster.underlayFrames; }
    // The area (panel coordinates) the frame timer repaints for the history display: where its
    // next frame differs from what the window shows, widened to any control over the display
    // that it reaches (they are drawn over its pixels). Empty when nothing there moves.
    juce::Rectangle<int> takeHistoryRepaintArea();
    // What the frame timer repaints (after the frame's own work): the whole panel (its bounds)
    // when what the panel shows changed, now and then all the same, otherwise the history
    // display's area above (the meter aside). `childAlpha` is the controls' alpha this frame.
    juce::Rectangle<int> takeFrameRepaintArea (float childAlpha);
    int getHistoryWalksReused() const noexcept { return historyRaster.walksReused; }
    int getHistoryWalksSkipped() const noexcept { return walksSkipped; }
    // The history display drawn whole with paths, as on a context without device pixels of its own (benchmarks).
    void paintHistoryWhole (juce::Graphics&);

    // A grid label's width in the label font (`text` is the label's value written out), kept per
    // label slot while the label and the font stay: measured glyph by glyph otherwise, in every
    // walk of the history display and every frame drawn.
    float gridLabelWidth (size_t slot, const juce::Font&, int value, const juce::String& text);

    // The grid step of the gain-reduction history for a floor.
    static float gridStepFor (float floorDb) noexcept;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    std::array<sorbel::KnobRow, 6> knobTable();
    std::vector<sorbel::ComboRow> comboTable();
    std::array<sorbel::CaptionRow, 3> captionTable();
    std::vector<sorbel::ButtonRow> buttonTable();
    void setUpGauge();
    // The tests' reference panel forgets its last quiet walk, so its timer walks every frame.
    friend struct LimiterPanelWalkProbe;

    MasteringChainProcessor* getProcessor() const;
    bool applyingState() const;
    void showMonitorMode (float value);
    void showDim (float value);
    void showPolarity (float value);
    void writeGesture (juce::RangedAudioParameter*, float plainValue);
    void paintHistory (juce::Graphics&, juce::Rectangle<float> area);
    void paintHistoryPlate (juce::Graphics&, juce::Rectangle<float> area, bool showGr) const;
    // What the history's plate shows (skin, grid), as its kept image is keyed.
    sorbel::raster::Key historyPlateKey() const;
    // Everything over the plate; the curves into the raster's frame when there is one, as paths otherwise.
    void paintHistoryContent (juce::Graphics&, juce::Rectangle<float> area, sorbel::limiterRaster::HistoryRaster*);
    void forEachHistoryGridLine (juce::Rectangle<float> area, bool showGr, const std::function<void (float lineY, int label)>&) const;
    // The most grid labels the history shows (the rest of a dense grid goes without).
    static constexpr size_t maxGridLabels = 16;
    struct GridLabelWidth
    {
        int value = 0;
        juce::Typeface::Ptr typeface; // held, so no other typeface takes its address while kept
        float height = 0.0f, horizontalScale = 0.0f, kerning = 0.0f, width = 0.0f;
        bool valid = false;
    };
    std::array<GridLabelWidth, maxGridLabels> gridLabelWidths;
    // The grid labels' font, made once: the walk between frames and the frame set it again and
    // again, and a font made anew takes its own heap blocks and locks. The embedded face itself,
    // not the default face by its generic name: JUCE keeps the layouts of drawn texts for the
    // whole process under a font's name, so a generic name once laid out under another default
    // look-and-feel would place these labels' glyphs as that one did.
    const juce::Font gridLabelFont = makeUiFont (7.0f);
    // The history's other texts' fonts, made once for the same reason: the reduction and the
    // target's and statistics' notes, the short-term and integrated loudness, the time span, the
    // zoom and the UNITY gain.
    const juce::Font historyValueFont = makeMonoFont (8.0f, true), historyNoteFont = makeMonoFont (8.0f),
                     historyLoudnessFont = makeMonoFont (9.0f, true), historySpanFont = makeMonoFont (10.5f, true),
                     historyZoomFont = makeMonoFont (12.5f, true), historyUnityFont = makeMonoFont (13.5f, true);
    // The pass names the parts drawn: all, the still ones (plate, outline, "GR": they depend on the
    // area only) or the moving ones (the bar and the number).
    static void paintGainReduction (juce::Graphics&, juce::Rectangle<float> area, float grDb, float heldDb,
                                    float floorDb, float fullScaleHeight, float numberWidth,
                                    sorbel::ThreadedGauge::LayerPass pass = sorbel::ThreadedGauge::LayerPass::whole);
    // Where the meter's bar lies, under the outline drawn after it.
    static juce::RectangleList<float> gainReductionBars (juce::Rectangle<float> area, float grDb, float floorDb, float fullScaleHeight);
    juce::String timeSpanText() const;
    // The history's texts, each kept with the values it was made from: they are made twice a
    // frame (in the frame timer's walk and in the frame drawn) from values that mostly hold.
    struct KeptHistoryText
    {
        std::array<juce::uint64, 3> inputs {};
        bool valid = false;
        juce::String text;
    };
    enum HistoryTextSlot : size_t
    {
        spanTextSlot,
        grValueTextSlot,
        shortTermTextSlot,
        integratedTextSlot,
        statsTextSlot,
        zoomTextSlot,
        firstGridLabelTextSlot
    };
    mutable std::array<KeptHistoryText, firstGridLabelTextSlot + maxGridLabels> keptHistoryTexts;
    // The text in `slot` for these inputs, made by `make` when they differ from the kept ones.
    template <typename Make>
    const juce::String& historyText (size_t slot, std::array<juce::uint64, 3> inputs, Make&& make) const;
    // Everything paintHistoryContent reads, as a key: the frame timer's walk of the content keys
    // the next frame drawn while this stays as it was then.
    juce::uint64 historyWalkInputs() const;

    juce::AudioProcessorValueTreeState& apvts;
    // What the frame reads every tick, found once.
    sorbel::RawParameter bypassValue { apvts, sorbel::pid::limBypass }, powerValue { apvts, sorbel::pid::limPower, 1.0f },
        modeValue { apvts, sorbel::pid::limMode }, ditherValue { apvts, sorbel::pid::limDitherEn };
    bool snapshotInProgress = false;
    juce::Label inTrimLabel, ceilingLabel, releaseLabel, impactLabel, stLinkLabel, stRelLabel;
    juce::Label modeLabel, playLabel, exportLabel;
    bool lastMonPrintExport = false, lastMonSectionOff = false;
    int timeZoomStep = 0;
    juce::Rectangle<float> powerRect, historyRect, grMeterRect;
    juce::Rectangle<int> monitorRowRect, headerRect;
    juce::RangedAudioParameter* monitorModeParam = nullptr;
    juce::RangedAudioParameter* monDimParam = nullptr;
    juce::RangedAudioParameter* monPolParam = nullptr;
    std::unique_ptr<juce::ParameterAttachment> monitorModeAttachment, monDimAttachment, monPolAttachment;
    sorbel::PanelBindings bindings { apvts };
    int lastModeId = -1; // the mode the CLEAN hold last saw; -1 before the first selection
    bool loudnessHistoryAvailable = true;
    int historyMode = 2, userHistoryMode = 2;
    float modeDividerX1 = -1.0f, modeDividerX2 = -1.0f;
    bool zoomArmed = false, zoomDragging = false;
    juce::Point<float> zoomStart;
    juce::Rectangle<float> zoomSelection;
    bool dragZoomActive = false;
    juce::Point<float> dragZoomStart;
    float dragZoomStartFloorDb = -24.0f, dragZoomStartTimeZoom = 1.0f;
    double lastScrollMs = 0.0;
    bool historyScrollTaken = false; // the frame timer moved the loudness curve's end for the next frame
    juce::Image damageWalkImage { juce::Image::RGB, 1, 1, false };
    // The walk's context, kept between walks (a new one is a renderer, its state and clip, each
    // allocated): a walk draws nothing and leaves its clip as it found it.
    std::unique_ptr<juce::Graphics> damageWalkContext;
    juce::uint64 damageWalkInputs = 0;
    // The last walk found nothing to repaint, with the display's frames begun as then.
    bool lastWalkQuiet = false;
    int framesBegunAtWalk = -1, walksSkipped = 0;
    double lastPushMs = 0.0, pushIntervalMs = 33.0;
    float grNumberWidth = 0.0f;
    sorbel::limiterRaster::HistoryRaster historyRaster;

    // Gauge-thread side of the meter.
    std::atomic<float> gaugeGrLive { 0.0f }, gaugeGrHeld { 0.0f };
    std::atomic<bool> gaugeDirty { false };
    std::array<std::atomic<float>, 3> gaugeScaleCopy {};
    juce::SpinLock gaugeRectLock;
    juce::Rectangle<float> gaugeMeterRect;
    // Gauge thread: the values one gauge frame draws, taken by its change test.
    struct GaugeValues
    {
        juce::Rectangle<float> meter;
        float liveDb = 0.0f, heldDb = 0.0f, floorDb = -24.0f, fullScaleHeight = 0.0f, numberWidth = 0.0f;
    } gaugeFrame;

    juce::uint64 repaintSignature = 0;
    bool repaintSignatureValid = false;
    int fullRepaintCountdown = 1;
    VBlankDriver vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterPanel)
};
} // namespace sorbel
