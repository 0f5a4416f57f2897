// The processor itself: construction, the bus rules, parameter reads, activity phases, the
// readings it hands the editor, the EQ helper-thread setting and its side of the state layer's
// interfaces. The block is driven in BlockDriver.cpp; owned parts hold the rest.

#include "processor/MasteringChainProcessor.h"

#include "dsp/fft/SorbelFftwFFT.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "processor/ActivityPhases.h"
#include "processor/ParameterLayout.h"
#include "state/EqThreadSettingFile.h"
#include "state/SafeXml.h"
#include "state/StartupDefaults.h"
#include "platform/BlockPath.h"
#include "dsp/common/ParHelper.h"
#include "dsp/compressor/CompressorCharacter.h"
#include "diagnostics/EventLog.h"
#include "processor/ParameterIds.h"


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

bool MasteringChainProcessor::isLimiterEngineA() const noexcept
{
    const auto* mode = parameterWords.blockWords().limMode;
    return mode != nullptr && static_cast<int> (mode->load (std::memory_order_relaxed)) == 3;
}

SORBEL_BLOCK_PATH bool MasteringChainProcessor::isModulePowered (int moduleIndex, const char* powerParameterId) noexcept
{
    if (moduleIndex < 0 || moduleIndex >= numModules)
        return false;

    auto& hold = moduleHoldCounters[static_cast<size_t> (moduleIndex)];
    auto& running = moduleRunning[static_cast<size_t> (moduleIndex)];
    bool powered = false;

    // The module's own switch (every caller's) through its resolved word; any other ID by name.
    const auto* const power = powerParameterId == modulePowerIds[static_cast<size_t> (moduleIndex)]
                                  ? parameterWords.blockWords().modulePower[static_cast<size_t> (moduleIndex)]
                                  : getParameterValuePointer (powerParameterId);
    if (loadWord (power) > 0.5f)
    {
        hold = 16;
        powered = true;
    }
    else if (hold > 0)
    {
        --hold;
        powered = true;
    }

    // A module that comes back after it stopped starts clean, never from what it held when it
    // stopped.
    if (powered && ! running)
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
} // namespace sorbel

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new sorbel::MasteringChainProcessor();
}
