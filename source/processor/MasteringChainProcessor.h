#pragma once

// The plug-in's audio processor: one per plug-in instance. It owns the parameter tree, every
// module of the chain, the records the editor reads and the stored view settings, and it drives
// each host block through the chain. The work itself is done in the modules of dsp/; the
// processor is the conductor. Parts with their own headers hold what has one owner and one set of
// thread rules: the parameter words (ParameterWords.h), the module order and its reorder fade
// (ChainOrderSwitch.h), the snapshot slots and undo history (SnapshotHistory.h), the output stage
// (OutputStage.h), the meters' publication (MeterPublisher.h), the analyser's and the image
// view's capture (AnalyserCapture.h, ImageCapture.h), the switch dips (SwitchDips.h), the dry path of the master bypass
// (MasterBypass.h), the prepare record with the latency report (Preparation.h), the host's
// state document (StateSaveLoad.h), and the parameter sync that writes the modules' settings
// (ParameterSync.h).

#include "dsp/common/DcCutStereo.h"
#include "dsp/compressor/CompressorStage.h"
#include "dsp/deesser/DeEsserStage.h"
#include "dsp/eq/EqStage.h"
#include "dsp/limiter/LimiterCore.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "dsp/saturator/SaturatorStage.h"
#include "dsp/width/WideStage.h"
#include "platform/BlockPath.h"
#include "processor/AnalyserCapture.h"
#include "processor/ChainIds.h"
#include "processor/ChainOrderSwitch.h"
#include "processor/ChainRecords.h"
#include "processor/DiagnosticCounters.h"
#include "processor/EqDisplayPublication.h"
#include "processor/HostTransport.h"
#include "processor/ImageCapture.h"
#include "processor/MasterBypass.h"
#include "processor/MeterPublisher.h"
#include "processor/MeterRecords.h"
#include "processor/OutputStage.h"
#include "processor/PanelReadouts.h"
#include "processor/ParameterSync.h"
#include "processor/ParameterWords.h"
#include "processor/Preparation.h"
#include "processor/SnapshotHistory.h"
#include "processor/StateRecords.h"
#include "processor/StateSaveLoad.h"
#include "processor/SwitchDips.h"
#include "processor/MainQueueProbe.h"
#include "state/PresetTarget.h"
#include "state/SnapshotSlots.h"
#include "state/StartupDefaults.h"
#include "state/StartupTarget.h"
#include "state/UndoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sorbel
{
class MasteringChainProcessor : public juce::AudioProcessor,
                                public juce::AsyncUpdater,
                                public juce::AudioProcessorValueTreeState::Listener,
                                public juce::AudioProcessorParameter::Listener,
                                public sorbel::PresetTarget,
                                public sorbel::StartupTarget,
                                private sorbel::LiveStateTree,
                                private sorbel::SwitchDips::Chain,
                                private sorbel::ParameterSync::Chain,
                                private sorbel::StateSaveLoad::Instance
{
public:
    MasteringChainProcessor();
    ~MasteringChainProcessor() override;

    //==============================================================================================
    const juce::String getName() const override { return "SORBEL"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    // Clears every module, ring, fade and smoother, so that the next block sounds as in a freshly
    // prepared instance; settings stay. Allocates nothing. Any thread while processBlock does not run.
    void reset() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    // The host's bypass: the input, delayed by the reported latency so that switching the
    // bypass neither shifts the audio in time nor breaks the host's delay compensation.
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // Starts making, once per process and on a thread of its own, what the first editor would
    // otherwise make while the user waits for its window (ui/editor/EditorWarmUp.h). Called when
    // the host prepares the plug-in, never from the audio thread.
    static void warmUpForEditor();

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts list this name; the VST3 program list must not hold an empty one.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The bus rule on its own, for the running client's wrapper type.
    static bool isLayoutSupportedFor (WrapperType wrapper, const BusesLayout& layouts);

    //==============================================================================================
    // Copies the parameter values into the modules. Audio thread at a block start (under the
    // sync try-lock) or prepareToPlay while processing is stopped; never concurrently with
    // processBlock's use of the modules.
    void syncParametersToModules() { parameterSync.run(); }

    // The block's sync: the whole of syncParametersToModules when something it reads may have
    // moved since it last ran (a parameter, an editor listen request, the offline flag, a module
    // state it depends on, a module cleared), otherwise only its latency check. A sync run for
    // nothing would write every module field with the value it already holds; skipped, the
    // block no longer reads the parameter words spread over the heap. Audio thread, under the
    // sync try-lock.
    void syncParametersIfChanged() { parameterSync.runIfChanged (syncEveryBlock); }

    // Asks the next block for the whole sync. Any thread; allocates nothing.
    void requestParameterSync() noexcept { parameterSync.request(); }

    // Test reference: true runs the whole sync and reads the switch-dip words at every block, as
    // before the change tracking.
    bool syncEveryBlock = false;

    // Test reference: false filters the output for the loudness measurement even where the
    // output meter has just filtered the same samples from the same state.
    bool shareLoudnessFiltering = true;

    // Latency of every powered module, in samples. Any thread (reads parameter words).
    int computeTotalLatency() const;

    // Latency downstream of a module (0-5), for scheduling dips. Any thread.
    int computeModuleLatency (int moduleIndex) const;

    // Raw (denormalised) value word of a parameter, or nullptr for an ID not in the layout; the
    // parameterWords part (ParameterWords.h) answers. Any thread after construction; allocates
    // nothing, so the audio thread may call them.
    std::atomic<float>* getParameterValuePointer (std::string_view parameterId) const noexcept { return parameterWords.find (parameterId); }
    std::atomic<float>* getParameterValuePointer (const char* parameterId) const noexcept { return parameterWords.find (parameterId); }
    std::atomic<float>* getIndexedParameterValuePointer (std::string_view stem, int index) const noexcept { return parameterWords.findIndexed (stem, index); }

    // Raw value of a parameter, or the fallback when the ID is not in the layout. Any thread.
    float getRawValue (std::string_view parameterId, float fallback = 0.0f) const noexcept;
    float getRawValue (const char* parameterId, float fallback = 0.0f) const noexcept;

    // True while "lim_mode" selects the smooth engine (engine A). Any thread.
    bool isLimiterEngineA() const noexcept;

    // True while the module's power switch is on and for 16 calls after it goes off; a module
    // that runs again after it stopped is cleared first. Audio thread, once per module per block.
    bool isModulePowered (int moduleIndex, const char* powerParameterId) noexcept;

    // The order the user last asked for: the pending order while one waits, else the running one.
    // Any thread; takes no lock.
    sorbel::ChainOrder getChainOrder() const { return chainOrder.asked(); }

    // Posts a new chain order; the audio thread swaps it in during a reorder fade. Orders that are
    // not a permutation of the four modules are refused (returns false). Message thread.
    bool setChainOrder (const sorbel::ChainOrder& order);

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept override { return valueTreeState; }

    //==============================================================================================
    // Activity phases: which slow operation runs right now. Any thread.
    void beginActivity (int bit) noexcept;
    void endActivity (int bit) noexcept;

    struct ActivityScope
    {
        ActivityScope (MasteringChainProcessor& p, int b) : processor (p), bit (b) { processor.beginActivity (bit); }
        ~ActivityScope() { processor.endActivity (bit); }
        ActivityScope (const ActivityScope&) = delete;
        ActivityScope& operator= (const ActivityScope&) = delete;

        MasteringChainProcessor& processor;
        const int bit;
    };

    // Editor stages: 0 createEditor, 1 constructed, 2 resized, 3 first paint, 4 first tick. Each is
    // timed once per editor build, in ms since stage 0. Message thread.
    void noteEditorStage (int stage);

    // Stops the message-queue watchdog; the next editor starts a new one. Message thread.
    void stopMainQueueProbe();

    // Reads the user's start-up defaults file into the stored settings and the image-view
    // parameters, and keeps what it read. Returns true when a file was applied. The constructing
    // thread, or the message thread.
    bool loadStartupDefaults();

    //==============================================================================================
    // State document (MasteringChainProcessor.cpp). None of these may run on the audio thread.

    // The live State tree: parameters (without the listen switches) and the module order, none of
    // the instance keys. Any thread.
    juce::ValueTree buildStateTree() override;

    // Sets the parameters a State tree names (snapped to their ranges, host and listeners told) and
    // its module order when it is a permutation. Any thread that may change parameters.
    void applyStateTree (const juce::ValueTree& tree) override;

    // Stores the editor scale (width / 1320), limited to 0.8..2.0; tells the host when asked to.
    // Any thread.
    void setUiZoomScale (double scale, bool notifyHost);

    // Sets every parameter to its default (host and listeners told, no gestures) as one state
    // change; the module order stays. Message thread.
    void resetParametersToDefaults();

    // Applies a preset (binary XML or XML text with root "State"), leaving the display and
    // monitoring switches alone. False, with nothing applied, for any other bytes. Message thread.
    bool applyPresetKeepingDisplay (const void* data, int sizeInBytes) override;

    //==============================================================================================
    // Snapshot slots and undo history: the snapshotHistory part (SnapshotHistory.h) owns them and
    // says each call's thread; these pass the editor's and the preset manager's calls on.
    void commitPendingUndoStep() { snapshotHistory.commitPendingUndoStep(); }
    void pushUndoState() { snapshotHistory.pushUndoState(); }
    bool stepUndoHistory (int delta) { return snapshotHistory.stepUndoHistory (delta); }
    void markPendingSlotSwitch() { snapshotHistory.markPendingSlotSwitch(); }
    void setPendingPresetName (const juce::String& name) { snapshotHistory.setPendingPresetName (name); }
    void clearPendingPresetName() { snapshotHistory.clearPendingPresetName(); }
    void clearPendingSlotSwitch() { snapshotHistory.clearPendingSlotSwitch(); }
    SlotState readSlotRecord (int slot) { return snapshotHistory.readSlotRecord (slot); }
    void setPendingSlotRecords (std::vector<SlotState> records) { snapshotHistory.setPendingSlotRecords (std::move (records)); }
    void clearPendingSlotRecords() { snapshotHistory.clearPendingSlotRecords(); }
    void attachPendingSlotRecordsToCurrentStep() { snapshotHistory.attachPendingSlotRecordsToCurrentStep(); }
    std::vector<SlotState> takeSlotApplyQueue() { return snapshotHistory.takeSlotApplyQueue(); }
    void restoreSlotRecord (const SlotState& record) { snapshotHistory.restoreSlotRecord (record); }
    int getSlotToSelect() { return snapshotHistory.getSlotToSelect(); }
    void clearSlotToSelect() { snapshotHistory.clearSlotToSelect(); }
    void setHistorySlot (int slot) { snapshotHistory.setHistorySlot (slot); }
    using UndoDisplay = sorbel::SnapshotHistory::UndoDisplay;
    UndoDisplay getUndoDisplay() const noexcept { return snapshotHistory.getUndoDisplay(); }
    void captureSnapshotSlot (int slot) override { snapshotHistory.captureSnapshotSlot (slot); }
    bool applySnapshotSlot (int slot) override { return snapshotHistory.applySnapshotSlot (slot); }
    bool slotHasData (int slot) const noexcept override { return snapshotHistory.slotHasData (slot); }
    bool isSlotPristine (int slot) { return snapshotHistory.isSlotPristine (slot); }
    juce::String getSlotPreset (int slot) override { return snapshotHistory.getSlotPreset (slot); }
    void clearSlotPreset (int slot) { snapshotHistory.clearSlotPreset (slot); }
    void restoreSlotPreset (int slot, const juce::String& name, bool pristine) { snapshotHistory.restoreSlotPreset (slot, name, pristine); }
    void setSlotPreset (int slot, const juce::String& name) { snapshotHistory.setSlotPreset (slot, name); }
    void setSlotPresetSaved (int slot, const juce::String& name) { snapshotHistory.setSlotPresetSaved (slot, name); }

    // What the preset manager and the start-up defaults read and write of this instance
    // (MasteringChainProcessor.cpp). Message thread, or the constructing thread for the start-up
    // settings.
    juce::StringArray getDisplayParameterIds() const override;
    sorbel::SnapGroup copySnapGroup() override;
    void replaceSnapshotSlots (const sorbel::SnapGroup& group) override;
    void setActiveSnapshot (int slot) override;
    sorbel::StoredSettings getStoredSettings() const override;
    void applyStartupSettings (const sorbel::StartupSettings& settings) override;
    juce::StringArray getStartupParameterIds() const override;

    // The file that holds the EQ helper-thread setting ("auto", "on" or "off").
    static juce::File getEqThreadsSettingFile();

    // Sets the EQ helper-thread mode (0 auto, 1 on, 2 off; out-of-range values are clamped),
    // stores it in its file and applies it to the EQ and the smooth limiter at once. Message thread.
    void setEqThreadMode (int mode);

    // "ON" or "OFF" (the helper flag), followed in auto mode by " (AUTO: " and the platform the
    // build is for ("Windows", "macOS" or "Linux"), then ")". Message thread.
    juce::String describeEqThreadStatus() const;

    //==============================================================================================
    // Parameter listeners.
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    void handleAsyncUpdate() override;

    //==============================================================================================
    // Records that the editor, the state document and the diagnostic report read.

    // The settings stored with the state and in the start-up defaults. The editor writes them on
    // the message thread; a host restore, a start-up file or a snap group writes them on the
    // thread that applies it (uiZoomScale through setUiZoomScale, which limits it). The state
    // writer reads them on whichever thread the host saves from, the editor on the message thread,
    // and the audio thread loads monPrintExport, monSectionOff and view word 25 (relaxed) once per
    // block. Each member stands alone: a save that races an edit stores the old or the new value
    // of a field, never a torn one, and no order between fields is promised.
    StoredUiSettings& getStoredUiSettings() noexcept { return storedUi; }
    const StoredUiSettings& getStoredUiSettings() const noexcept { return storedUi; }

    // The state counters. Writers: parameter, order and state changes set stateDirty on the thread
    // that makes them, and the undo debounce (message thread) takes it; applying a state raises
    // and lowers stateApplyDepth on the applying thread; prepareToPlay counts prepares; restores,
    // presets and slot applications count stateRestoreCount before they apply; a host restore
    // counts uiStateGeneration after its stored settings are in (so an editor that sees the new
    // generation reads the new settings); gestures count on the host's or message thread. Readers:
    // the editor's tick and meter pass (message thread), the parameter listener, tests. All
    // sequentially consistent; processBlock reads none of them.
    StateCounters& getStateCounters() noexcept { return counters; }
    const StateCounters& getStateCounters() const noexcept { return counters; }

    // The monitoring mode in force. The audio thread stores it once per block; any thread loads it.
    const MonitorReadout& getMonitorReadout() const noexcept { return outputStage.monitorReadout(); }

    // The EQ bands' double-click memories. Message thread only (the analyser and the EQ panel).
    EqGainMemory& getEqGainMemory() noexcept { return eqGainMemory; }

    // The EQ as the editor draws it: a whole copy of its display settings and curve signature,
    // published by the thread that runs the EQ. Any thread; false before the first publication.
    bool readEqDisplay (EqDisplay& out) const noexcept { return eqDisplay.read (out); }

    // Publishes the EQ's display state when its curve signature moved. Audio thread, or
    // prepareToPlay; allocates nothing.
    void publishEqDisplay() noexcept;

    // The meters' record (levels, peaks, clip bytes, module loudness deltas, the output loudness
    // and the input's momentary loudness). The audio thread writes; any thread reads as the
    // record's rules say; the editor takes peaks and clip bytes by exchange.
    ProcessorMeters& getMeters() noexcept { return meterPublisher.record(); }
    const ProcessorMeters& getMeters() const noexcept { return meterPublisher.record(); }

    // What the editor's listen and solo gestures ask the audio thread to play: written by the
    // editor on the message thread (atomic stores), read by the parameter sync at a block start.
    ListenRequests& getListenRequests() noexcept { return listenRequests; }
    const ListenRequests& getListenRequests() const noexcept { return listenRequests; }

    // The modules' own published words, as the panels, the analyser and the image view read
    // them. The audio thread writes each once per block (the de-esser display under its sequence
    // counter, the EQ's peak lists and the widener's partials under theirs); any thread reads.
    const SaturatorMeterWords& getSaturatorMeterWords() const noexcept { return saturatorStage.getMeterWords(); }
    const WideReadout& getWideReadout() const noexcept { return wideStage.getReadout(); }
    CompressorPanelReading readCompressorPanel() const noexcept;
    // De-esser unit 0 ("de_...") or 1 ("de2_..."); false, with `out` untouched, when every try met
    // a publication in progress.
    bool readDeEsserDisplay (int unit, DeEsserDisplay::Snapshot& out) const noexcept;
    // The EQ's newest partial peak list; false before the first one.
    bool readEqPartialPeaks (PartialPeakList& out) const noexcept { return eqStage.readPartialPeaks (out); }
    // The sum of the publication counters of the partial units whose peak lists feed an EQ
    // model's strings: it moves while those units publish and stands still once they stop.
    std::int64_t getEqPartialPublishSum (int model) const noexcept;
    // The width stage's published partial set; false when there is none or it was torn.
    bool readWidePartials (PartialSet& out) const noexcept { return wideStage.partialWidener.readPublished (out); }
    // The width stage's side gain (0..1) of its mono fade at a frequency in Hz, as the image view
    // draws it; a value may be one block old.
    float getWideSideGainAt (float frequencyHz) const noexcept { return wideStage.sideGainAt (frequencyHz); }
    // Jobs the audio thread took back from the EQ's helper thread since construction.
    int getEqHelperStolenCount() const noexcept;

    // True while the master power switch is off, as the last block read it. The audio thread
    // stores it once per block; any thread loads it.
    bool isChainOff() const noexcept { return chainOff.load(); }

    // The analyser's two streams and the image view's two snapshots. The audio thread writes
    // while the matching view is open (setAnalysisViewOpen); the views' threads read.
    AnalyserFeed& getAnalyserFeed() noexcept { return analyserCapture.feed(); }
    const ImageViewSnapshot& getImageBeforeWidth() const noexcept { return imageCapture.beforeWidth(); }
    const ImageViewSnapshot& getImageAfterWidth() const noexcept { return imageCapture.afterWidth(); }

    // The host's transport as the last block saw it: recording (the editor blocks input while
    // it is), and the report's transport section. Any thread.
    bool isHostRecording() const noexcept { return transport.hostRecording.load (std::memory_order_relaxed); }
    juce::String buildTransportReport() const { return transport.buildTransportReport(); }

    // Counters and stamps for the diagnostic data: the audio thread, the message-queue probe, the
    // editor and the analyser write, each its own words (DiagnosticCounters.h); the support report
    // and the editor read. Any thread; atomics only.
    DiagnosticCounters& getDiagnostics() noexcept { return diagnostics; }
    const DiagnosticCounters& getDiagnostics() const noexcept { return diagnostics; }

    // Timing of the host's state saves (getStateInformation writes, the support report reads).
    const StateSaveStats& getStateSaveStats() const noexcept { return stateSaveLoad.saveStats(); }

    // The start-up defaults as last read or saved: the editor reads stored view values from it
    // and saves or clears the file. Message thread, or the constructing thread.
    sorbel::StartupDefaults& getStartupDefaults() noexcept { return startupDefaults; }

    // Edits of the state tree and of parameters that must land as one (the limiter panel's CLEAN
    // hold writes its held values on the state root and moves three parameters): a state copy
    // the host takes on another thread waits until the edit is in, and no block syncs half of
    // it. Takes the parameter sync lock, then the state tree lock, the order every other path
    // uses. Message thread; keep the scope short.
    class ScopedStateEdit
    {
    public:
        explicit ScopedStateEdit (MasteringChainProcessor& p) : sync (p.parameterSyncLock), tree (p.stateTreeLock) {}

    private:
        const juce::ScopedLock sync, tree;
        JUCE_DECLARE_NON_COPYABLE (ScopedStateEdit)
    };

    // The views that read published analysis. An editor says when one opens or closes (any
    // thread, e.g. from a component's visibility change); the audio thread reads each flag once
    // per block. While a view is closed its frames or snapshots are not published: that copying is
    // most of what the chain costs with every module off. Their rings keep filling, so the first
    // one published after the view opens is whole and current; meters, loudness, latches and every
    // other accumulating figure run whether a view is open or not. Default: no view open.
    enum class AnalysisView
    {
        analyser,           // the analyser feed: both streams' frames
        imageBeforeWidth,   // imageBeforeWidth snapshots
        imageAfterWidth,    // imageAfterWidth snapshots
    };
    static constexpr int numAnalysisViews = 3;
    void setAnalysisViewOpen (AnalysisView view, bool isOpen) noexcept
    {
        analysisViewOpen[static_cast<size_t> (view)].store (isOpen, std::memory_order_relaxed);
    }
    bool isAnalysisViewOpen (AnalysisView view) const noexcept
    {
        return analysisViewOpen[static_cast<size_t> (view)].load (std::memory_order_relaxed);
    }

private:
    // Tests and benchmarks inspect and drive the modules and the bookkeeping below directly
    // (tests/support/ProcessorInternals.h); the editor reads them only through the accessors above.
    template <typename Processor>
    friend struct ProcessorInternals;

    // The start-up defaults as last read or saved.
    sorbel::StartupDefaults startupDefaults;

    StoredUiSettings storedUi;
    StateCounters counters;
    // The snapshot slots, their labels and the undo history, with the lock that guards them.
    sorbel::SnapshotHistory snapshotHistory { *this, counters };
    // The meters' record and the one writer of it.
    sorbel::MeterPublisher meterPublisher;
    ListenRequests listenRequests;
    EqGainMemory eqGainMemory;
    EqDisplayPublication eqDisplay;
    juce::AudioProcessorValueTreeState valueTreeState;
    // Every parameter's value word by ID, and the words a block reads resolved up front.
    const sorbel::ParameterWords parameterWords { valueTreeState };
    // The dither, the output gain stage, monitoring, dim and polarity.
    sorbel::OutputStage outputStage { parameterWords, meterPublisher.record() };
    // The dip of the output around a watched switch; asks this processor for latencies and the
    // sync it holds back.
    sorbel::SwitchDips switchDips { parameterWords, *this };

    // chain modules, in construction order
    EqStage eqStage;
    CompressorStage compressorStage;
    SaturatorStage saturatorStage;
    DeEsserStage deEsserUnit1;  // parameters "de_..."
    DeEsserStage deEsserUnit2;  // parameters "de2_..."
    WideStage wideStage;
    LimiterCore limiterCore;          // engine B: every "lim_mode" but SMOOTH
    SmoothLimiterEngine smoothLimiter; // engine A: "lim_mode" SMOOTH

    DiagnosticCounters diagnostics;
    std::unique_ptr<MainQueueProbe> mainQueueProbe;

    // chain state
    std::atomic<bool> chainOff { false };
    std::array<int, sorbel::numModules> moduleHoldCounters {};
    std::array<bool, sorbel::numModules> moduleRunning {};  // ran in the last block
    // The running, waiting and last-asked module orders, with the reorder fade and its lock.
    sorbel::ChainOrderSwitch chainOrder;
    juce::CriticalSection parameterSyncLock;
    // Held while the state tree is copied for a save, an undo step or a slot, and by
    // ScopedStateEdit; taken after parameterSyncLock where both are held.
    juce::CriticalSection stateTreeLock;

    // block driver
    DcCutState dcCut;
    EngineCrossfadeState engineCrossfade;
    // The input kept for the master bypass and the host's bypass.
    sorbel::MasterBypass masterBypass;
    float inputPeakDecay = 0.0f;

    // host transport and the analysis feeds
    HostTransport transport;
    // The blocks the analysis captures read, and the analyser's two streams.
    sorbel::CaptureHistory captureHistory;
    sorbel::AnalyserCapture analyserCapture { captureHistory };

    std::array<std::atomic<bool>, numAnalysisViews> analysisViewOpen {};
    // The block as the input meter hears it (after the DC cut), kept until the output meter's
    // samples exist, so that both meters filter in one pass. Where no input gain follows the cut,
    // the block itself holds those samples until a stage changes it: they are copied here only
    // then (inputMeterSamplesInBlock until the copy; keepInputMeterSamples).
    juce::AudioBuffer<float> inputMeterSamples;
    bool inputMeterSamplesInBlock = false;
    // The image view's snapshots before and after the width stage.
    sorbel::ImageCapture imageCapture { captureHistory };
    ListenRoute listenRoute;

    // What the chain was last prepared for, and the latency the host was told.
    sorbel::PrepareRecord prepared;
    sorbel::LatencyReport latencyReport { *this };

    // The only path from the parameters to the modules; the block and prepare call it.
    sorbel::ParameterSync parameterSync { parameterWords, listenRequests, prepared, latencyReport,
                                          { eqStage, compressorStage, saturatorStage, deEsserUnit1, deEsserUnit2,
                                            wideStage, limiterCore, smoothLimiter, outputStage, eqDisplay },
                                          *this };

    // The host's state document, saved and restored.
    sorbel::StateSaveLoad stateSaveLoad { *this, *this, snapshotHistory, counters, diagnostics, latencyReport.toldLatency() };

    // What a state save and restore ask (StateSaveLoad::Instance). Never the audio thread.
    bool storeOpenEditorScale() override;
    void restoreStoredSettings (const juce::ValueTree& tree) override;

    void readEqThreadsSetting();

    // Block driver steps (audio thread).
    void processWholeBlock (juce::AudioBuffer<float>&);
    // True where a stereo block's cut took the taps in its pass (else nothing was written to them).
    bool applyDcCut (juce::AudioBuffer<float>&, int numSamples, const sorbel::DcCutOutputTaps& taps) noexcept;
    void catchUpClosedViews() noexcept;
    void runChain (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void processModuleByIndex (int moduleIndex, juce::AudioBuffer<float>&, int numSamples) noexcept;
    // Copies the input meter's samples out of the block before a stage changes it (once a block,
    // where the block still holds them). Audio thread.
    void keepInputMeterSamples (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void applyModuleInputTrim (const std::atomic<float>* trimDb, juce::AudioBuffer<float>&, int numSamples) noexcept;
    void processDeEsserUnit (DeEsserStage& unit, const char* weightModeId, juce::AudioBuffer<float>&) noexcept;
    void runLimiter (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void runLimiterEngine (bool engineA, juce::AudioBuffer<float>&) noexcept;
    void processLimiterCorePath (juce::AudioBuffer<float>&) noexcept;

    // Output side of the block (audio thread).
    void applyListenRouting (juce::AudioBuffer<float>&, int numSamples) noexcept;
    // The monitoring rules as the host and the stored settings give them now. Audio thread.
    sorbel::OutputStage::MonitorRules monitorRules() const noexcept;
    // The module status words the output meters publish. Audio thread.
    sorbel::MeterPublisher::ModuleStatus moduleStatus() const noexcept;

    // What the switch dips ask (SwitchDips::Chain). Audio thread.
    int latencyAfterModule (int moduleIndex) const override { return computeModuleLatency (moduleIndex); }
    void runDeferredSync() noexcept override;

    // What the parameter sync asks (ParameterSync::Chain). Audio thread.
    SORBEL_CHAIN_PATH_SHARED bool isRenderingOffline() const noexcept override { return isNonRealtime(); }
    SORBEL_CHAIN_PATH_SHARED int totalLatency() const override { return computeTotalLatency(); }
    void askLatencyReport() override { triggerAsyncUpdate(); }

    // One module's latency while its power switch is on, else 0.
    int moduleLatencyEntry (int moduleIndex) const;

    // Reports a latency to the host now and remembers it as the last one asked for.
    void reportLatency (int samples) { latencyReport.report (samples); }

    // Performs the rebuilds the sync asked for, so that no block has to. Preparing thread.
    void settleModuleRebuilds();

    // The running state of the whole chain back to what a prepare leaves. Not during processBlock.
    void clearRunningState() noexcept;

    // Clears one module's running state (module index 0-5). Audio thread or preparing thread.
    void startModuleCleanly (int moduleIndex) noexcept;

    juce::MidiBuffer subBlockMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringChainProcessor)
};
} // namespace sorbel
