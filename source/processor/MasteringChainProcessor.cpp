// The processor itself: construction, the bus rules, parameter reads, activity phases, the
// readings it hands the editor, the EQ helper-thread setting and its side of the state layer's
// interfaces; its preparation for a rate and block size with the latency report; its State tree
// and presets. The block is driven in BlockDriver.cpp; owned parts hold the rest.

#include "processor/MasteringChainProcessor.h"

#include "diagnostics/EventLog.h"
#include "dsp/common/ParHelper.h"
#include "dsp/compressor/CompressorCharacter.h"
#include "dsp/fft/SorbelFftwFFT.h"
#include "platform/BlockPath.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "processor/ActivityPhases.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayout.h"
#include "state/EqThreadSettingFile.h"
#include "state/SafeXml.h"
#include "state/StartupDefaults.h"
#include "state/StateDocument.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace sorbel
{
namespace
{
using namespace sorbel;

// What the processor stores as view state before anything is loaded.
constexpr int initialViewValue (ViewElement element) noexcept
{
    switch (element)
    {
        case ViewElement::limiterHistoryMode:        return 2;
        case ViewElement::loudnessTruePeakMode:      return 0;
        case ViewElement::loudnessGainReductionMode: return 0;
        case ViewElement::loudnessTarget:            return 2;
        case ViewElement::analyserSource:            return -1;
        case ViewElement::analyserOn:                return 1;
        case ViewElement::imageViewShown:            return 0;
        case ViewElement::imageViewDelay:            return 0;
        case ViewElement::imageViewPositionPanel:    return 1;
        case ViewElement::imageViewWidthPanel:       return 1;
        case ViewElement::imageViewGoniometerPanel:  return 1;
        case ViewElement::imageViewTab:              return 0;
        case ViewElement::analyserResolution:        return 0;
        case ViewElement::imageViewTrail:            return 1;
        case ViewElement::analyserRender:            return 0;
        case ViewElement::fullScreenSize:            return 100;
        case ViewElement::analyserDisplayPriority:   return 0;
        case ViewElement::analyserSpeed:             return 1;
        case ViewElement::presetMenuFolds:           return 0;
        case ViewElement::loudnessDisplayOn:         return 1;
        case ViewElement::meterTargetLineOn:         return 1;
        case ViewElement::meterMainBarsHidden:       return 0;
        case ViewElement::meterSideBarsHidden:       return 0;
        case ViewElement::analyserReadoutSize:       return 2;
        case ViewElement::analyserTilt:              return 3;
        case ViewElement::loudnessMeasurementMode:   return 0;
        case ViewElement::legacyWord:                return 1;
    }
    return 0;
}

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

juce::StringArray imageViewParameterIds()
{
    juce::StringArray ids;
    for (const auto* id : sorbel::pid::imageViewIds)
        ids.add (id);
    return ids;
}
} // namespace

//==================================================================================================
MasteringChainProcessor::MasteringChainProcessor()
    : AudioProcessor ([]
                      {
                          // The FFT engine must be in JUCE's list before any member builds a
                          // juce::dsp::FFT, so it is registered ahead of every member.
                          registerFftEngine();
                          return BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
                      }()),
      valueTreeState (*this, nullptr, "State", sorbel::createParameterLayout())
{
    readEqThreadsSetting();

    for (const auto element : sorbel::viewElements)
        storedUi.uiViewState[element].store (initialViewValue (element));

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            valueTreeState.addParameterListener (ranged->getParameterID(), this);

    loadStartupDefaults();

    for (auto* parameter : getParameters())
        parameter->addListener (this);

    // An editor opened before the first block draws the EQ as constructed.
    parameterSync.publishEqDisplay();
}

MasteringChainProcessor::~MasteringChainProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener (this);

    stopMainQueueProbe();
    cancelPendingUpdate();

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            valueTreeState.removeParameterListener (ranged->getParameterID(), this);
}

//==================================================================================================
bool MasteringChainProcessor::isLayoutSupportedFor (WrapperType wrapper, const BusesLayout& layouts)
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // Pro Tools offers matched layouts only; anything else there is a misconfiguration.
    if (wrapper == wrapperType_AAX)
        return input == output && isMonoOrStereo (input);

    // Elsewhere mono and stereo mix freely. Wider sets are refused: every module of the chain
    // is built for one or two channels.
    return isMonoOrStereo (input) && isMonoOrStereo (output);
}

bool MasteringChainProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isLayoutSupportedFor (wrapperType, layouts);
}

//==================================================================================================
void MasteringChainProcessor::noteEditorStage (int stage)
{
    if (stage < 0 || stage >= static_cast<int> (diagnostics.editorStageTimes.size()))
        return;

    const auto now = sorbel::highResolutionMs();

    if (stage == 0)
    {
        diagnostics.editorStageStart.store (now);
        for (auto& time : diagnostics.editorStageTimes)
            time.store (-1.0);
        diagnostics.editorStageMax.store (0);
        diagnostics.editorStageTimes[0].store (0.0);
        return;
    }

    const auto start = diagnostics.editorStageStart.load();
    auto& time = diagnostics.editorStageTimes[static_cast<size_t> (stage)];

    if (start <= 0.0 || time.load() >= 0.0)
        return;

    time.store (now - start);
    diagnostics.editorStageMax.store (juce::jmax (diagnostics.editorStageMax.load(), stage));
}

void MasteringChainProcessor::stopMainQueueProbe()
{
    if (mainQueueProbe != nullptr)
    {
        mainQueueProbe->shutDown (1000);
        mainQueueProbe.reset();
    }
}

//==================================================================================================
float MasteringChainProcessor::getRawValue (std::string_view parameterId, float fallback) const noexcept
{
    const auto* word = getParameterValuePointer (parameterId);
    return word != nullptr ? word->load (std::memory_order_relaxed) : fallback;
}

float MasteringChainProcessor::getRawValue (const char* parameterId, float fallback) const noexcept
{
    const auto* word = getParameterValuePointer (parameterId);
    return word != nullptr ? word->load (std::memory_order_relaxed) : fallback;
}

SORBEL_CHAIN_PATH bool MasteringChainProcessor::isLimiterEngineA() const noexcept
{
    const auto* mode = parameterWords.blockWords().limMode;
    return mode != nullptr && static_cast<int> (mode->load (std::memory_order_relaxed)) == 3;
}

SORBEL_CHAIN_PATH bool MasteringChainProcessor::isModulePowered (int moduleIndex, const char* powerParameterId) noexcept
{
    if (SORBEL_RARELY (moduleIndex < 0 || moduleIndex >= numModules))
        return false;

    auto& hold = moduleHoldCounters[static_cast<size_t> (moduleIndex)];
    auto& running = moduleRunning[static_cast<size_t> (moduleIndex)];
    bool powered = false;

    // The module's own switch (every caller's) through its resolved word; any other ID by name.
    const auto* const power = SORBEL_MOSTLY (powerParameterId == modulePowerIds[static_cast<size_t> (moduleIndex)])
                                  ? parameterWords.blockWords().modulePower[static_cast<size_t> (moduleIndex)]
                                  : getParameterValuePointer (powerParameterId);
    if (loadWord (power) > 0.5f)
    {
        hold = 16;
        powered = true;
    }
    else if (SORBEL_RARELY (hold > 0))
    {
        --hold;
        powered = true;
    }

    // A module that comes back after it stopped starts clean, never from what it held when it
    // stopped.
    if (SORBEL_RARELY (powered && ! running))
        startModuleCleanly (moduleIndex);

    running = powered;
    return powered;
}

bool MasteringChainProcessor::setChainOrder (const ChainOrder& order)
{
    if (! isValidChainOrder (order))
        return false;

    counters.stateDirty.store (true);
    chainOrder.post (order);
    return true;
}

//==================================================================================================
void MasteringChainProcessor::parameterChanged (const juce::String& parameterId, float)
{
    counters.stateDirty.store (true);

    // The value tree calls this after the new value is in the parameter's word, so the block
    // that sees the request reads it; raised last, after what this call writes into the EQ.
    struct SyncRequestOnExit
    {
        MasteringChainProcessor& owner;
        ~SyncRequestOnExit()
        {
            owner.switchDips.noteParameterMoved();
            owner.requestParameterSync();
        }
    } const requestOnExit { *this };

    // The band weights reach the EQ at once, on the thread that changed them; the ID is matched
    // against the ten weight IDs, so the host's thread builds no string. A state being applied
    // reaches the modules whole at the next block's sync instead.
    if (counters.stateApplyDepth.load() > 0)
        return;

    for (int band = 0; band < 5; ++band)
    {
        if (parameterId == pid::eqWgt[band] || parameterId == pid::eqWmode[band])
        {
            const auto weight = getRawValue (pid::eqWgt[band]);
            const auto midSide = getRawValue (pid::eqWmode[band]) > 0.5f;
            eqStage.setBandWeight (band, weight * 0.01f, midSide);
            return;
        }
    }
}

//==================================================================================================
void MasteringChainProcessor::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (gestureIsStarting)
    {
        counters.gestureCount.fetch_add (1);
        beginActivity (phaseKnobGesture);
        return;
    }

    if (counters.gestureCount.fetch_sub (1) <= 1)
    {
        counters.gestureCount.store (0);
        endActivity (phaseKnobGesture);
    }
}

//==================================================================================================
void MasteringChainProcessor::beginActivity (int bit) noexcept
{
    const auto previous = diagnostics.activityPhaseMask.fetch_or (1 << bit);
    if (previous == 0)
        diagnostics.phaseBeginMs.store (sorbel::highResolutionMs());
}

void MasteringChainProcessor::endActivity (int bit) noexcept
{
    diagnostics.phaseEndMs.store (sorbel::highResolutionMs());
    diagnostics.lastPhase.store (bit);
    diagnostics.activityPhaseMask.fetch_and (~(1 << bit));
}

//==================================================================================================
juce::File MasteringChainProcessor::getEqThreadsSettingFile()
{
    return sorbel::getSettingsFolder().getChildFile ("eqthreads.txt");
}

void MasteringChainProcessor::readEqThreadsSetting()
{
    diagnostics.eqThreadMode.store (sorbel::readEqThreadModeFile (getEqThreadsSettingFile()));
}

bool MasteringChainProcessor::loadStartupDefaults()
{
    return startupDefaults.loadAndApply (*this);
}

//==================================================================================================
// What the processor hands the editor of its modules' published words, where a reading takes
// more than a load: the compressor's working knee, the de-esser units' displays, the EQ's
// publication counters. Each reads atomics only, so any thread may call it while blocks run.

CompressorPanelReading MasteringChainProcessor::readCompressorPanel() const noexcept
{
    CompressorPanelReading reading;
    reading.detectorLevelDb = compressorStage.detectorLevelDb.load();
    const auto& readout = compressorStage.getReadout();
    reading.activity = readout.activity.load();
    // The knee the compressor computes for its character, from the settings it last published.
    const int character = readout.character.load();
    const float kneeSetting = readout.kneeDb.load();
    const auto params = compressor::characterParams (character, readout.characterAmount.load(), kneeSetting);
    reading.effectiveKneeDb = compressor::effectiveKneeDb (character, params.kneeOffset, kneeSetting, readout.thresholdDb.load());
    return reading;
}

bool MasteringChainProcessor::readDeEsserDisplay (int unit, DeEsserDisplay::Snapshot& out) const noexcept
{
    return (unit == 0 ? deEsserUnit1 : deEsserUnit2).getDisplay().read (out);
}

std::int64_t MasteringChainProcessor::getEqPartialPublishSum (int model) const noexcept
{
    const auto sum = [] (const PartialEqStage& unit) {
        return static_cast<std::int64_t> (unit.getPeakListSequence (0).load (std::memory_order_relaxed))
               + unit.getPeakListSequence (1).load (std::memory_order_relaxed);
    };
    if (model == 11 || model == 12)
        return sum (eqStage.unitS1) + sum (eqStage.unitS3);
    if (model == 7 || model == 10)
        return sum (eqStage.unitS3);
    if (model == 6 || model == 9)
        return sum (eqStage.unitS2);
    return sum (eqStage.unitS1);
}

int MasteringChainProcessor::getEqHelperStolenCount() const noexcept
{
    const auto* helper = eqStage.getParSplit().helper;
    return helper != nullptr ? helper->stolenCount.load() : 0;
}

//==================================================================================================
// The EQ helper-thread setting: the one user setting the processor keeps outside its state.

void MasteringChainProcessor::setEqThreadMode (int mode)
{
    const int clamped = sorbel::clampEqThreadMode (mode);
    diagnostics.eqThreadMode.exchange (clamped);

    // A file that cannot be written leaves the mode applied in memory.
    sorbel::writeEqThreadModeFile (getEqThreadsSettingFile(), clamped);

    eqStage.threadSetting.store (clamped);
    const bool useHelper = clamped != sorbel::eqThreadsOff;
    eqStage.setParallelMode (useHelper);

    static constexpr const char* modeNames[] = { "AUTO", "ON", "OFF" };
    appendEventLog (juce::String ("EQ THREADS -> ") + modeNames[clamped] + " (helper " + (useHelper ? "on" : "off") + ")");
}

juce::String MasteringChainProcessor::describeEqThreadStatus() const
{
    // Auto means the platform's own choice, so the report names the platform it ran on.
   #if JUCE_WINDOWS
    static constexpr const char* platformName = "Windows";
   #elif JUCE_MAC
    static constexpr const char* platformName = "macOS";
   #else
    static constexpr const char* platformName = "Linux";
   #endif

    juce::String text (eqStage.useHelper.load() ? "ON" : "OFF");
    if (diagnostics.eqThreadMode.load() == sorbel::eqThreadsAuto)
        text << " (AUTO: " << platformName << ")";
    return text;
}

//==================================================================================================
// The processor's side of the state layer's interfaces: what the preset manager and the start-up
// defaults read and write of this instance. The state layer decides what a file holds and limits
// every value; here the values only reach the processor's own fields, under its own locks.

juce::StringArray MasteringChainProcessor::getDisplayParameterIds() const
{
    return imageViewParameterIds();
}

juce::StringArray MasteringChainProcessor::getStartupParameterIds() const
{
    return imageViewParameterIds();
}

sorbel::SnapGroup MasteringChainProcessor::copySnapGroup()
{
    sorbel::SnapGroup group;
    group.active = storedUi.activeSnapshot;

    snapshotHistory.copySlotsInto (group);
    return group;
}

void MasteringChainProcessor::replaceSnapshotSlots (const sorbel::SnapGroup& group)
{
    snapshotHistory.replaceSlots (group);
}

void MasteringChainProcessor::setActiveSnapshot (int slot)
{
    storedUi.activeSnapshot = slot;
}

sorbel::StoredSettings MasteringChainProcessor::getStoredSettings() const
{
    sorbel::StoredSettings settings;
    settings.activeSnapshot = storedUi.activeSnapshot.load();
    settings.outputKMode = storedUi.outputKMode.load();
    settings.monPrintExport = storedUi.monPrintExport.load();
    settings.monSectionOff = storedUi.monSectionOff.load();
    settings.uiZoomScale = storedUi.uiZoomScale.load();
    settings.uiThemeId = storedUi.uiThemeId.load();
    settings.sorbelTint = storedUi.sorbelTint.load();
    settings.viewState = storedUi.uiViewState.load();
    return settings;
}

void MasteringChainProcessor::applyStartupSettings (const sorbel::StartupSettings& settings)
{
    if (settings.uiThemeId)      storedUi.uiThemeId.store (*settings.uiThemeId);
    if (settings.sorbelTint)     storedUi.sorbelTint.store (*settings.sorbelTint);
    if (settings.uiZoomScale)    storedUi.uiZoomScale.store (*settings.uiZoomScale);
    if (settings.outputKMode)    storedUi.outputKMode.store (*settings.outputKMode);
    if (settings.monPrintExport) storedUi.monPrintExport.exchange (*settings.monPrintExport);
    if (settings.monSectionOff)  storedUi.monSectionOff.exchange (*settings.monSectionOff);

    storedUi.uiViewState.storeLeading (settings.viewState);
}

//==================================================================================================
// Preparation for a sample rate and block size, the latency sum and its report to the host.
namespace
{
using namespace sorbel;

bool fullPrepareForced()
{
    static const bool forced = std::getenv ("SORBEL_NOPREPSKIP") != nullptr;
    return forced;
}

bool syncConvolutionFromEnvironment()
{
    static const bool enabled = []
    {
        const char* text = std::getenv ("SORBEL_SYNCCONV");
        return text == nullptr || std::atol (text) != 0;
    }();
    return enabled;
}
} // namespace

//==================================================================================================
void MasteringChainProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const ActivityScope phase (*this, phasePrepare);

    const auto inputs = getTotalNumInputChannels();
    const auto outputs = getTotalNumOutputChannels();

    if (! fullPrepareForced() && prepared.covers (sampleRate, samplesPerBlock, inputs, outputs))
    {
        appendEventLog ("prepare: same spec -> fast path (SR " + juce::String::formatted ("%g", sampleRate) + ", block "
                        + juce::String (samplesPerBlock) + ")");

        // Nothing is prepared again, but parameters may have moved while processing was stopped
        // (a restore, a preset, automation read by the host): the modules take them now, their
        // rebuilds happen here rather than in the first block, and the host learns the latency
        // before it starts rendering.
        syncParametersToModules();
        settleModuleRebuilds();
        reportLatency (computeTotalLatency());
        warmUpForEditor();
        return;
    }

    const auto hostBlockSize = juce::jmax (1, samplesPerBlock);
    prepared.isPrepared = true;
    prepared.sampleRate = sampleRate;
    prepared.inputChannels = inputs;
    prepared.outputChannels = outputs;
    counters.prepareCount.fetch_add (1);
    prepared.blockSize = hostBlockSize;
    appendEventLog ("prepare: SR " + juce::String::formatted ("%g", sampleRate) + " Hz, block " + juce::String (samplesPerBlock));

    prepared.spec = { sampleRate, static_cast<juce::uint32> (hostBlockSize),
                      static_cast<juce::uint32> (juce::jmax (1, inputs, outputs)) };

    // The captures' history and the dry ring; what closed views still lack is taken from the
    // history first.
    catchUpClosedViews();
    captureHistory.prepare (hostBlockSize);

    masterBypass.prepare();

    meterPublisher.record().loudness.prepare (sampleRate);
    meterPublisher.record().inputLoudness.prepare (sampleRate);
    inputMeterSamples.setSize (2, hostBlockSize);

    eqStage.threadSetting.store (juce::jlimit (0, 2, diagnostics.eqThreadMode.load()));
    eqStage.prepare (prepared.spec);
    parameterSync.republishEqDisplay();
    // The helper thread is the EQ's alone. The smooth engine could hand it channel 1, but measured
    // at 48 kHz the hand-off cost the process more CPU than it saved the audio thread at every
    // block size (12.5 % against 15.6 % of a core at 512), and the engine's analysis is already
    // spread over the blocks of a hop, so no block needs the second core.
    smoothLimiter.setHelper (nullptr);
    smoothLimiter.useHelper.store (false);
    // The compressor's prepare takes over its requested quality: read it here, so that the first
    // latency report already counts a quality mode that is switched on.
    compressorStage.requestedQuality = getRawValue (pid::compHq) > 0.5f;
    compressorStage.prepare (prepared.spec);
    saturatorStage.prepare (prepared.spec);
    // The units take over their phase mode and HQ in prepare, so they need them before it.
    parameterSync.syncDeEssers();
    deEsserUnit1.prepare (prepared.spec);
    deEsserUnit2.prepare (prepared.spec);

    wideStage.syncConvolution = syncConvolutionFromEnvironment();
    parameterSync.syncWidthBands();
    wideStage.prepare (prepared.spec);

    limiterCore.prepare (prepared.spec);
    smoothLimiter.prepare (prepared.spec);

    engineCrossfade.activeEngineIsA = isLimiterEngineA();
    engineCrossfade.fadeGain = 1.0f;
    engineCrossfade.fadeInHold = 0;

    // DC cut: a first-order high-pass at 3 Hz, its blend jumped to the switch's state.
    const auto k = std::tan (3.0 * juce::MathConstants<double>::pi / sampleRate);
    dcCut.coefA = 1.0 / (1.0 + k);
    dcCut.coefB = (1.0 - k) / (1.0 + k);
    dcCut.previousInput.fill (0.0);
    dcCut.previousOutput.fill (0.0);
    dcCut.mix.reset (static_cast<int> (std::floor (sampleRate * 0.015)));
    dcCut.mix.setCurrentAndTargetValue (getRawValue (pid::dcCut) > 0.5f ? 1.0f : 0.0f);
    inputPeakDecay = 0.0f;

    // The output side: the output stage (its loudness meter prepared and cleared), the loudness
    // deltas.
    outputStage.prepare (sampleRate, static_cast<int> (prepared.spec.numChannels), hostBlockSize);
    meterPublisher.prepareLoudnessDeltas (prepared.sampleRate);
    meterPublisher.record().inputLoudness.reset();
    listenRoute.listenBuffer.setSize (static_cast<int> (prepared.spec.numChannels), hostBlockSize);
    // Sized for a solo delayed by up to 8192 samples, so that a solo does not grow it on the
    // audio thread; a longer chain latency still may.
    listenRoute.delayRing.setSize (static_cast<int> (prepared.spec.numChannels), hostBlockSize + 8192 + 8);

    // The modules take the current settings before the latency is summed, so the host hears the
    // latency these settings give from the first block on.
    syncParametersToModules();
    settleModuleRebuilds();
    clearRunningState();
    reportLatency (computeTotalLatency());

    // After the chain's own preparation, so that its FFT plans never wait for the warm-up's.
    warmUpForEditor();
}

void MasteringChainProcessor::settleModuleRebuilds()
{
    // The sync only asks for rebuilds; left pending they would run, allocating, in the first
    // block. Both limiter cores build their inter-sample-peak oversampler for the synced quality
    // here (the smooth engine's core is left dirty by its own prepare), the saturator its
    // oversampler for the synced factor.
    if (limiterCore.oversamplerDirty)
        limiterCore.rebuildOversampler (prepared.spec);

    if (smoothLimiter.core.oversamplerDirty)
        smoothLimiter.core.rebuildOversampler (prepared.spec);

    saturatorStage.rebuildOversamplerIfPending();
}

void MasteringChainProcessor::reset()
{
    // Hosts call this on a transport jump and before an offline render: the next block must
    // sound as it would in a freshly prepared instance, so nothing of the earlier audio may
    // remain in any module, ring, fade or smoother.
    if (prepared.isPrepared)
        clearRunningState();
}

void MasteringChainProcessor::clearRunningState() noexcept
{
    catchUpClosedViews();
    captureHistory.clear();

    masterBypass.clear();
    inputPeakDecay = 0.0f;

    dcCut.previousInput.fill (0.0);
    dcCut.previousOutput.fill (0.0);
    dcCut.mix.setCurrentAndTargetValue (getRawValue (pid::dcCut) > 0.5f ? 1.0f : 0.0f);

    // Every module starts clean here, so none needs clearing again at its first block.
    for (int m = 0; m < numModules; ++m)
        startModuleCleanly (m);
    wideStage.reset();
    moduleHoldCounters.fill (0);
    moduleRunning.fill (true);

    engineCrossfade.activeEngineIsA = isLimiterEngineA();
    engineCrossfade.fadeGain = 1.0f;
    engineCrossfade.fadeInHold = 0;
    chainOrder.resetFade();
    switchDips.reset();
    outputStage.clear (static_cast<int> (prepared.spec.numChannels));

    auto& route = listenRoute;
    route.delayRing.clear();
    route.delayWrite = 0;
    route.delayCleared = true;
    route.listenDelayActive = false;
    route.listenMix = 0.0f;

    meterPublisher.prepareLoudnessDeltas (prepared.sampleRate);
    meterPublisher.record().inputLoudness.reset();
}

void MasteringChainProcessor::startModuleCleanly (int moduleIndex) noexcept
{
    // A module that stopped kept its delay lines, rings and envelopes from the moment it
    // stopped; coming back, it would replay that audio. Each module's reset clears them; the
    // next block's sync then writes its settings again, whatever the reset touched.
    requestParameterSync();
    switch (moduleIndex)
    {
        case moduleEq:         eqStage.reset(); break;
        case moduleCompressor: compressorStage.reset(); break;
        case moduleSaturator:  saturatorStage.reset(); break;
        case moduleDeEsser:    deEsserUnit1.reset(); deEsserUnit2.reset(); break;
        case moduleWidth:
        {
            // The stage runs on past its hold until its own power fade ends: while it does, it
            // holds nothing stale. Mono Safe keeps running while the stage is off, so its gain is
            // current: kept, it cannot jump when the stage comes back.
            if (wideStage.isFinishing())
                break;
            const auto monoSafeGain = wideStage.monoSafeGain;
            wideStage.reset();
            wideStage.monoSafeGain = monoSafeGain;
            break;
        }
        case moduleLimiter:
            limiterCore.reset();
            smoothLimiter.reset();
            smoothLimiter.core.reset();
            break;
        default: break;
    }
}

void MasteringChainProcessor::handleAsyncUpdate()
{
    latencyReport.reportPosted ([this] (int posted, int reported, auto&& tellHost)
    {
        appendEventLog ("latency reported: " + juce::String (posted) + " samples (was " + juce::String (reported) + ")");

        const ActivityScope phase (*this, phaseLatencyReport);
        tellHost();
    });
}

//==================================================================================================
SORBEL_CHAIN_PATH int MasteringChainProcessor::moduleLatencyEntry (int moduleIndex) const
{
    // A module's latency counts while its power switch is on.
    if (moduleIndex < 0 || moduleIndex >= numModules || loadWord (parameterWords.blockWords().modulePower[static_cast<size_t> (moduleIndex)]) <= 0.5f)
        return 0;

    // The latency the settings ask for, before the module's next block takes them over: the
    // host hears of a change at once, also when no audio runs, and every path that reports
    // (prepare, restore, preset, slot, undo, the block that applies it) reports the same total.
    switch (moduleIndex)
    {
        case moduleEq:         return parameterSync.eqLatencyForParameters();
        case moduleCompressor: return parameterSync.compressorLatencyForParameters();
        case moduleSaturator:
        {
            const auto setting = parameterSync.saturatorOversamplingSetting();
            return saturatorStage.getLatencySamplesFor (setting.exponent, setting.fir);
        }
        case moduleDeEsser:    return parameterSync.deEsserLatencyForParameters();
        case moduleWidth:      return wideStage.getLatencySamples();
        case moduleLimiter:
            return static_cast<int> (getRawValue (pid::limMode)) == 3
                     ? smoothLimiter.getLatencySamples()
                     : limiterCore.getLatencySamples();
        default:               return 0;
    }
}

SORBEL_CHAIN_PATH int MasteringChainProcessor::computeTotalLatency() const
{
    int total = 0;
    for (int m = 0; m < numModules; ++m)
        total += moduleLatencyEntry (m);
    return total;
}

int MasteringChainProcessor::computeModuleLatency (int moduleIndex) const
{
    if (moduleIndex < 0 || moduleIndex >= moduleLimiter)
        return 0;

    if (moduleIndex == moduleWidth)
        return moduleLatencyEntry (moduleLimiter);

    // A chain module: the limiter, the width stage and the chain modules after it. The order is
    // copied under the chain-order lock, which the message thread holds only to post an order.
    const auto order = chainOrder.upcoming();
    int latency = moduleLatencyEntry (moduleLimiter) + moduleLatencyEntry (moduleWidth);
    bool after = false;

    for (auto m : order)
    {
        if (after)
            latency += moduleLatencyEntry (m);
        if (m == moduleIndex)
            after = true;
    }

    return latency;
}

//==================================================================================================
// The processor's State tree: built and applied here, and presets applied. The host's whole
// document is written and read by the stateSaveLoad part (StateSaveLoad.h). Every stored byte is
// read through the hardened readers of state/ (SafeXml, MemoryBlockText, UndoHistoryStream).
namespace
{
using namespace sorbel;

constexpr double editorDesignWidth = 1320.0;

struct ApplyDepthScope
{
    explicit ApplyDepthScope (std::atomic<int>& d) : depth (d) { depth.fetch_add (1); }
    ~ApplyDepthScope() { depth.fetch_sub (1); }
    ApplyDepthScope (const ApplyDepthScope&) = delete;
    ApplyDepthScope& operator= (const ApplyDepthScope&) = delete;
    std::atomic<int>& depth;
};

juce::String orderText (const ChainOrder& order)
{
    return juce::String (order[0]) + "," + juce::String (order[1]) + "," + juce::String (order[2]) + "," + juce::String (order[3]);
}

// Parameters that a preset never changes, and those it changes only when it names them.
bool isKeptByPresets (const juce::String& id)
{
    for (const auto* kept : { pid::matchEn, pid::unityRender, pid::monDim, pid::monPol })
        if (id == kept)
            return true;
    return false;
}

bool isDisplayParameter (const juce::String& id)
{
    for (const auto* display : pid::imageViewIds)
        if (id == display)
            return true;
    return false;
}
} // namespace

//==================================================================================================
juce::ValueTree MasteringChainProcessor::buildStateTree()
{
    auto tree = [this] {
        const juce::ScopedLock lock (stateTreeLock);
        return valueTreeState.copyState();
    }();
    sorbel::removeInstanceKeys (tree, { pid::eqListen, pid::deListen });

    const auto order = getChainOrder();
    for (int k = 0; k < numChainSlots; ++k)
        tree.setProperty (sorbel::indexedKey (key::chainOrder, k), order[static_cast<size_t> (k)], nullptr);

    return tree;
}

void MasteringChainProcessor::applyStateTree (const juce::ValueTree& tree)
{
    const ApplyDepthScope depth (counters.stateApplyDepth);

    if (! tree.isValid())
        return;

    const juce::Identifier paramType (key::param), idKey (key::id), valueKey (key::value);

    // Documents of older builds stored the width section in a mode that no longer exists.
    bool legacyWidth = false;
    for (const auto& child : tree)
        if (child.hasType (paramType) && child[idKey].toString() == pid::wideSsMode)
            legacyWidth = legacyWidth || sorbel::readStoredNumber (child[valueKey]).value_or (1.0) < 0.5;

    // One value per parameter, the last one a document gives, applied in the order of first mention.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    std::unordered_map<juce::RangedAudioParameter*, size_t> position;

    for (const auto& child : tree)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child[idKey].toString();
        auto* parameter = id.isNotEmpty() ? valueTreeState.getParameter (id) : nullptr;
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        // A value that is no number ("", "abc", "0x10") is as absent as NaN: the parameter stays.
        auto value = child.hasProperty (valueKey)
                         ? sorbel::readStoredNumber (child[valueKey]).value_or (std::numeric_limits<double>::quiet_NaN())
                         : static_cast<double> (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));

        if (legacyWidth && id == pid::wideSsMode)
            value = 1.0;
        else if (legacyWidth && id == pid::widePartialAdd)
            value = 0.0;

        if (! std::isfinite (value))
            continue;

        const auto limited = static_cast<float> (juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value));
        const auto [where, inserted] = position.emplace (parameter, values.size());
        if (inserted)
            values.emplace_back (parameter, limited);
        else
            values[where->second].second = limited;
    }

    // The audio thread skips its sync while this lock is held, so no block sees half a state.
    const juce::ScopedLock sync (parameterSyncLock);

    for (const auto& [parameter, value] : values)
    {
        // Snapping recomputes even a value on the grid with rounding error; a value already within
        // that error is kept as written, so a save and restore gives back the very same values.
        auto snapped = parameter->getNormalisableRange().snapToLegalValue (value);
        if (std::abs (snapped - value) <= 1.0e-6f * juce::jmax (1.0f, std::abs (value)))
            snapped = value;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (snapped));
    }

    auto order = chainOrder.running();

    bool mentionsOrder = false;
    for (int k = 0; k < numChainSlots; ++k)
    {
        const auto orderKey = sorbel::indexedKey (key::chainOrder, k);
        if (tree.hasProperty (orderKey))
        {
            order[static_cast<size_t> (k)] = static_cast<int> (tree[orderKey]);
            mentionsOrder = true;
        }
    }

    if (mentionsOrder && ! setChainOrder (order))
        appendEventLog ("chain order " + orderText (order) + " of a restored state is no order of the four modules; kept the current one");

    counters.stateDirty.store (true);

    // The modules take the new values at the audio thread's next block start (or the next
    // prepare); the host learns the latency they give at once, also when no audio runs. A
    // preset reports once, after its own steps.
    if (depth.depth.load() == 1)
        reportLatency (computeTotalLatency());
}

void MasteringChainProcessor::setUiZoomScale (double scale, bool notifyHost)
{
    if (! std::isfinite (scale))
        return;

    const auto limited = juce::jlimit (0.8, 2.0, scale);
    if (std::abs (limited - storedUi.uiZoomScale.load()) < 1.0e-4)
        return;

    storedUi.uiZoomScale.store (limited);

    if (notifyHost)
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==================================================================================================
void MasteringChainProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const ActivityScope phase (*this, phaseStateSave);
    stateSaveLoad.save (destData);
}

void MasteringChainProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const ActivityScope phase (*this, phaseStateLoad);
    stateSaveLoad.restore (data, sizeInBytes);
}

bool MasteringChainProcessor::storeOpenEditorScale()
{
    auto* editor = getActiveEditor();
    if (editor == nullptr)
        return false;

    setUiZoomScale (editor->getWidth() / editorDesignWidth, false);
    return true;
}

void MasteringChainProcessor::restoreStoredSettings (const juce::ValueTree& tree)
{
    const auto settings = sorbel::readStoredSettings (tree);

    if (settings.activeSnapshot) storedUi.activeSnapshot.store (*settings.activeSnapshot);
    if (settings.outputKMode)    storedUi.outputKMode.store (*settings.outputKMode);
    if (settings.monPrintExport) storedUi.monPrintExport.exchange (*settings.monPrintExport);
    if (settings.monSectionOff)  storedUi.monSectionOff.exchange (*settings.monSectionOff);
    if (settings.uiZoomScale)    setUiZoomScale (*settings.uiZoomScale, false);
    if (settings.uiThemeId)      storedUi.uiThemeId.store (*settings.uiThemeId);
    if (settings.sorbelTint)     storedUi.sorbelTint.store (*settings.sorbelTint);

    storedUi.uiViewState.storeLeading (settings.viewState);
}

//==================================================================================================
bool MasteringChainProcessor::applyPresetKeepingDisplay (const void* data, int sizeInBytes)
{
    counters.stateRestoreCount.fetch_add (1);

    const auto xml = sorbel::parseUntrustedXmlBytes (data, sizeInBytes, sorbel::stateDocumentLimits);
    if (! StateSaveLoad::isStateDocument (xml.get()))
        return false;

    // Defaults and named values land as one state: the listener pushes nothing into the EQ, and
    // the audio thread skips its sync until every value is in.
    const ApplyDepthScope depth (counters.stateApplyDepth);
    const juce::ScopedLock sync (parameterSyncLock);

    juce::StringArray named;
    for (const auto* child : xml->getChildIterator())
        if (child->getTagName().equalsIgnoreCase (key::param))
            named.add (child->getStringAttribute (key::id));

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        if (! named.contains (id) && ! isKeptByPresets (id) && ! isDisplayParameter (id))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }

    auto tree = juce::ValueTree::fromXml (*xml);
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (isKeptByPresets (tree.getChild (i)[key::id].toString()))
            tree.removeChild (i, nullptr);

    applyStateTree (tree);

    // As for a host restore: the audio thread syncs the modules at its next block.
    reportLatency (computeTotalLatency());
    return true;
}

void MasteringChainProcessor::resetParametersToDefaults()
{
    // All defaults land as one state, as a preset's do: the audio thread skips its sync until
    // every value is in, so no block runs a half-reset chain.
    const ApplyDepthScope depth (counters.stateApplyDepth);
    const juce::ScopedLock sync (parameterSyncLock);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    // The defaults may change what the chain delays by; the host learns it now, as after a preset.
    reportLatency (computeTotalLatency());
}
} // namespace sorbel

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new sorbel::MasteringChainProcessor();
}
