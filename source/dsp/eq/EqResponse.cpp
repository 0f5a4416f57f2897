/*
 * Answers questions about the EQ's state without changing it: its response in dB, a signature of
 * its settings, and the partials its units have found. Response queries copy the settings into an
 * EqResponseModel first and evaluate only that copy. The signature mixes the same settings into
 * one number, so a caller can compare two numbers instead of every field.
 */
#include "dsp/eq/EqStage.h"
#include "platform/BlockPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel
{
namespace
{
// Floors the level at -100 dB: 0.5 gives about -6.02, while 1e-6 would give -120 and is raised to
// -100. Zero and NaN fail the comparison and also give -100, so the logarithm does not see them.
float levelDb (double magnitude) noexcept
{
    return magnitude > 0.0 ? (float) std::max (20.0 * std::log10 (magnitude), -100.0) : -100.0f;
}

// Multiplies before each XOR, so the result depends on the order of the values as well as on the
// values. The overloads bring every type to 64 bits first.
struct SignatureMixer
{
    std::uint64_t h;

    void mix (std::uint64_t v) noexcept { h = (h * 1000003u) ^ v; }
    // Going through 32 unsigned bits avoids sign extension: -1 is mixed as 0xFFFFFFFF.
    void mix (int v) noexcept { mix ((std::uint64_t) (std::uint32_t) v); }
    void mix (bool v) noexcept { mix ((std::uint64_t) (v ? 1u : 0u)); }
    void mix (float v) noexcept
    {
        std::uint32_t bits;
        // The bit pattern is mixed, not the value, so even the smallest change of a setting
        // counts; 0.0 and -0.0 differ here.
        std::memcpy (&bits, &v, sizeof bits);
        mix ((std::uint64_t) bits);
    }

    void mix (const EqBandSettings& band) noexcept
    {
        mix (band.frequencyHz);
        mix (band.gainDb);
        mix (band.q);
        mix (band.enabled);
        mix (band.type);
    }
};
} // namespace

// For display the bands are the targets, where the settings will come to rest; otherwise they are
// the applied ones, which may still be gliding. Weights and mid/side flags are the targets in both
// cases.
void EqStage::makeResponseModel (EqResponseModel& out, bool forDisplay) const noexcept
{
    out.active = power;
    out.model = model;
    out.lowCutFrequencyHz = lowCut.frequencyHz;
    out.lowCutEnabled = lowCut.enabled;
    out.highCutFrequencyHz = highCut.frequencyHz;
    out.highCutEnabled = highCut.enabled;
    out.lowCutSections = lowCutSections;
    out.highCutSections = highCutSections;
    out.lowCutFirstOrder = lowCutFirstOrder;
    out.highCutFirstOrder = highCutFirstOrder;
    out.bands = forDisplay ? targetBands : appliedBands;

    // Loaded once so that all flags come from the same mask. Bit k belongs to band k: a mask of 5
    // marks bands 0 and 2.
    const auto mask = targetMidSideMask.load (std::memory_order_relaxed);
    for (int k = 0; k < numBands; ++k)
    {
        out.weights[(size_t) k] = targetWeights[(size_t) k].load (std::memory_order_relaxed);
        out.midSide[(size_t) k] = (mask & (1u << k)) != 0;
    }
}

void EqStage::computeResponseDb (const float* frequenciesHz, float* outDb, int count, double rate,
                                 bool includeCuts, int channelView) const noexcept
{
    EqResponseModel snapshot;
    makeResponseModel (snapshot, true);
    computeResponseDb (snapshot, frequenciesHz, outDb, count, rate, includeCuts, channelView);
}

void EqStage::computeResponseDb (const EqResponseModel& snapshot, const float* frequenciesHz, float* outDb, int count,
                                 double rate, bool includeCuts, int channelView) noexcept
{
    for (int i = 0; i < count; ++i)
        outDb[i] = levelDb (snapshot.magnitudeAt (frequenciesHz[i], rate, includeCuts, channelView));
}

// Gives the bands alone, without the cuts and with each enabled band at its full gain whatever its
// weight.
float EqStage::getResponseDbAt (float frequencyHz, double rate) const noexcept
{
    EqResponseModel snapshot;
    makeResponseModel (snapshot, true);
    return levelDb (snapshot.magnitudeAt (frequencyHz, rate, false, EqResponseModel::ignoreWeights));
}

// Equal settings give equal signatures; different ones differ except for a rare collision. A
// setting that shapes the curve has to be mixed in here to be noticed.
SORBEL_BLOCK_PATH std::uint64_t EqStage::getCurveSignature() const noexcept
{
    SignatureMixer m { (power ? 1u : 0u) ^ 0x4FD55F2FF1ACB149ull };

    m.mix (model);
    m.mix (lowCut.frequencyHz);
    m.mix (lowCut.slopeDbPerOct);
    m.mix (lowCut.enabled);
    m.mix (highCut.frequencyHz);
    m.mix (highCut.slopeDbPerOct);
    m.mix (highCut.enabled);
    m.mix (lowCutSections);
    m.mix (highCutSections);
    m.mix (lowCutFirstOrder);
    m.mix (highCutFirstOrder);

    // Both sets are needed: the applied bands keep the signature moving during a glide, and the
    // targets change it as soon as a setting does.
    for (const auto& band : appliedBands)
        m.mix (band);
    for (const auto& band : targetBands)
        m.mix (band);

    const auto mask = targetMidSideMask.load (std::memory_order_relaxed);
    for (int k = 0; k < numBands; ++k)
    {
        m.mix (targetWeights[(size_t) k].load (std::memory_order_relaxed));
        m.mix ((mask & (1u << k)) != 0);
    }
    return m.h;
}

// Returns true if at least one unit could be read. The fusion models take peaks below 800 Hz from
// the fine unit and the rest from the fast one, so a partial found by both is not listed twice.
bool EqStage::readPartialPeaks (PartialPeakList& out) const noexcept
{
    if (model != 11 && model != 12)
    {
        // The same choice as unitOfModel, which is not const and so cannot be called here.
        const auto& unit = (model == 6 || model == 9) ? unitS2 : ((model == 7 || model == 10) ? unitS3 : unitS1);
        return PartialEqStage::readMergedPeaks (unit, out);
    }

    PartialPeakList fine, fast;
    clear (fine);
    clear (fast);
    const bool fineRead = PartialEqStage::readMergedPeaks (unitS1, fine);
    const bool fastRead = PartialEqStage::readMergedPeaks (unitS3, fast);

    // Emptied before the appends, so the list is empty, not stale, if both reads fail.
    out.count = 0;
    auto append = [&out] (const PartialPeakList& list, bool below800)
    {
        for (int i = 0; i < list.count && out.count < PartialPeakList::capacity; ++i)
        {
            const auto& entry = list.entries[i];
            if ((entry.frequencyHz < 800.0f) == below800)
                out.entries[out.count++] = entry;
        }
    };
    // The fine unit goes first, so when the list reaches its capacity it is high-band peaks that
    // are dropped.
    if (fineRead)
        append (fine, true);
    if (fastRead)
        append (fast, false);
    return fineRead || fastRead;
}
} // namespace sorbel
