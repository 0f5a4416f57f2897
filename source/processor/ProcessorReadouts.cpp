// What the processor hands the editor of its modules' published words, where a reading takes
// more than a load: the compressor's working knee, the de-esser units' displays, the EQ's
// publication counters. Each reads atomics only, so any thread may call it while blocks run.

#include "processor/MasteringChainProcessor.h"

#include "dsp/common/ParHelper.h"
#include "dsp/compressor/CompressorCharacter.h"

namespace sorbel
{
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
} // namespace sorbel
