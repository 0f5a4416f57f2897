#pragma once

// The plug-in's audio processor: one per plug-in instance. It owns the parameter tree, every
// module of the chain, the records the editor reads, the snapshot slots and undo history and
// the stored view settings, and it drives each host block through the chain. The work itself
// is done in the modules of dsp/; the processor is the conductor.

#include "dsp/compressor/CompressorStage.h"
#include "dsp/deesser/DeEsserStage.h"
#include "dsp/eq/EqStage.h"
#include "dsp/limiter/LimiterCore.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "dsp/saturator/SaturatorStage.h"
#include "dsp/width/WideStage.h"
#include "processor/ChainIds.h"
#include "processor/ChainRecords.h"
#include "processor/DiagnosticCounters.h"
#include "processor/MainQueueProbe.h"
#include "state/SnapshotSlots.h"
#include "state/UndoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <string_view>

class MasteringChainProcessor : public juce::AudioProcessor,
                                public juce::AsyncUpdater,
                                public juce::AudioProcessorValueTreeState::Listener,
                                public juce::AudioProcessorParameter::Listener
{
public:
    MasteringChainProcessor();
    ~MasteringChainProcessor() override;

    //==============================================================================================
    const juce::String getName() const override { return "SORBEL"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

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
    void syncParametersToModules();

    // Latency of every powered module, in samples. Any thread (reads parameter words).
    int computeTotalLatency() const;

    // Latency downstream of a module (0-5), for scheduling dips. Any thread.
    int computeModuleLatency (int moduleIndex) const;

    // Raw (denormalised) value word of a parameter, or nullptr for an ID not in the layout.
    // Any thread after construction; allocates nothing, so the audio thread may call it.
    std::atomic<float>* getParameterValuePointer (std::string_view parameterId) const noexcept;

    // The same for the ID made of a stem and a decimal index ("eq_freq", 2 gives band 2's frequency).
    std::atomic<float>* getIndexedParameterValuePointer (std::string_view stem, int index) const noexcept;

    // Raw value of a parameter, or the fallback when the ID is not in the layout. Any thread.
    float getRawValue (std::string_view parameterId, float fallback = 0.0f) const noexcept;

    // True while "lim_mode" selects the smooth engine (engine A). Any thread.
    bool isLimiterEngineA() const noexcept;

    // True while the module's power switch is on and for 16 calls after it goes off. Audio
    // thread, once per module per block.
    bool isModulePowered (int moduleIndex, const char* powerParameterId) noexcept;

    // The order the user last asked for: the pending order while one waits, else the running one.
    // Any thread; takes the chain-order lock briefly.
    sorbel::ChainOrder getChainOrder() const;

    // Posts a new chain order; the audio thread swaps it in during a reorder fade. Orders that are
    // not a permutation of the four modules are refused (returns false). Message thread.
    bool setChainOrder (const sorbel::ChainOrder& order);

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }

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
    // parameters. Returns true when a file was applied. Message thread.
    bool loadStartupDefaults();

    // The file that holds the EQ helper-thread setting ("auto", "on" or "off").
    static juce::File getEqThreadsSettingFile();

    //==============================================================================================
    // Parameter listeners.
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    void handleAsyncUpdate() override;

    //==============================================================================================
    // Members that the editor, the state document and the diagnostic report read directly.

    int activeSnapshot = 0;

private:
    juce::AudioProcessorValueTreeState valueTreeState;

public:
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
    std::atomic<int> gestureCount { 0 };
    std::unique_ptr<MainQueueProbe> mainQueueProbe;

    // chain state
    std::atomic<bool> chainOff { false };
    std::array<int, sorbel::numModules> moduleHoldCounters {};
    sorbel::ChainOrder currentChainOrder = sorbel::defaultChainOrder;
    sorbel::ChainOrder pendingChainOrder {};
    std::atomic<bool> pendingChainOrderFlag { false };
    int reorderFadeState = 0;
    mutable juce::CriticalSection chainOrderLock;
    juce::CriticalSection parameterSyncLock;

    // fields the editor sets (atomic exchanges there, plain loads on the audio thread)
    std::atomic<int> eqListenBand { -1 };
    std::atomic<int> deEsserListenUnit { 0 };
    std::atomic<bool> satListenOn { false };
    std::atomic<bool> compSoloActive { false };
    std::atomic<int> compSoloMode { 0 };
    std::array<std::atomic<bool>, 3> wideListenFlags {};

    // stored settings, saved with the state and read from the start-up defaults
    std::atomic<int> outputKMode { 1 };
    std::atomic<bool> monPrintExport { false };
    std::atomic<bool> monSectionOff { false };
    std::atomic<double> uiZoomScale { 1.0 };
    std::atomic<int> uiThemeId { 5 };
    std::atomic<int> sorbelTint { 0 };
    static constexpr int uiViewStateSize = 27;
    std::array<std::atomic<int>, uiViewStateSize> uiViewState {};

    // state tracking
    std::atomic<bool> stateDirty { true };
    std::atomic<int> stateApplyDepth { 0 };

    // block driver
    DcCutState dcCut;
    EngineCrossfadeState engineCrossfade;
    ModuleInputMeters moduleInputMeters;
    static constexpr int inputRingLength = 131072;
    std::array<std::vector<float>, 2> inputDelayRing;
    int inputRingWritePos = 0;
    juce::AudioBuffer<float> inputMeterBuffer, alignedInputBuffer;
    static constexpr int dryRingLength = 65536;
    std::array<std::vector<float>, 2> dryInputRing;
    int dryRingWritePos = 0;
    float inputPeakDecay = 0.0f;
    juce::dsp::ProcessSpec preparedSpec { 0.0, 0, 0 };

    // prepare record
    bool preparedFlag = false;
    double preparedSampleRate = 0.0;
    int preparedInputChannels = 0, preparedOutputChannels = 0;
    int preparedBlockSize = 0;
    std::atomic<int> prepareCount { 0 };
    std::atomic<int> postedLatency { -1 };

    // snapshot slots and undo, guarded by slotLock
    juce::CriticalSection slotLock;
    SnapshotSlots snapshotSlots;
    UndoHistory undoHistory;
    std::array<juce::String, SnapshotSlots::numSlots> slotPresetNames;
    std::array<bool, SnapshotSlots::numSlots> slotPristine {};
    std::vector<int> slotApplyQueue, slotCaptureQueue;

    // The EQ's per-band parameter words, in the order weight, weight mode, frequency, gain, Q,
    // enable, type, partial amount, partial width.
    static constexpr int numEqBandPointers = 9;
    std::array<std::array<std::atomic<float>*, numEqBandPointers>, 5> eqBandParameterPointers {};

private:
    void readEqThreadsSetting();

    // Block driver steps (audio thread).
    void processWholeBlock (juce::AudioBuffer<float>&);
    void applyDcCut (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void captureInput (const juce::AudioBuffer<float>&, int numSamples) noexcept;
    void writeDryInput (const juce::AudioBuffer<float>&, int numSamples) noexcept;
    void runChain (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void processModuleByIndex (int moduleIndex, juce::AudioBuffer<float>&, int numSamples) noexcept;
    void applyModuleInputTrim (const char* parameterId, juce::AudioBuffer<float>&, int numSamples) noexcept;
    void processDeEsserUnit (DeEsserStage& unit, const char* weightModeId, juce::AudioBuffer<float>&) noexcept;
    void applyReorderFade (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void runLimiter (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void runLimiterEngine (bool engineA, juce::AudioBuffer<float>&) noexcept;

    // Parameter sync, by module.
    void syncEq();
    void syncCompressor();
    void syncSaturator();
    void syncDeEssers();
    void syncWidth();
    void syncLimiter();
    void syncWidthBands();

    // One module's latency while its power switch is on, else 0.
    int moduleLatencyEntry (int moduleIndex) const;

    // Reports a latency to the host now and remembers it as the last one asked for.
    void reportLatency (int samples);

    juce::MidiBuffer subBlockMidi;

    std::map<std::string, std::atomic<float>*, std::less<>> parameterPointerCache;
    std::vector<juce::AudioProcessorParameter*> gestureWatchedParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringChainProcessor)
};
