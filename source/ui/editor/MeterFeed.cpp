/*
 * Takes the peaks, levels and clip flags the audio side publishes in atomics, fades them towards
 * silence and hands them to the strips, lamps and meters. Each run settles the fade first, since
 * the later steps use it, then serves the four modules, then tests whether the output still
 * changes. A stopped output ends the run early with silent meters; otherwise the peaks are taken
 * and the meter mode decides what the bars show.
 */
#include "ui/editor/MeterFeed.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MeterPassRules.h"

#include <cmath>

namespace sorbel
{
namespace
{
// Takes a peak the audio thread raises: the new value when a block arrived since the last take,
// else the last one.
float take (std::atomic<float>& word, float last) noexcept
{
    // The swap reads and empties the word in one step, so a peak raised between a separate read
    // and reset cannot be lost. -1000 marks the word as empty, which keeps it apart from a real
    // peak of -100 dB.
    const float v = word.exchange (-1000.0f);
    return v > -999.0f ? v : last;
}
} // namespace

MeterFeed::MeterFeed (MasteringChainProcessor& p, Targets t, Clock c)
    : processor (p), targets (t), clock (c ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
    // Left at zero, the strips would show 0 dB until the first block arrives.
    for (auto& unit : unitPeaks)
        unit = { -100.0f, -100.0f };
}

void MeterFeed::run (int meterMode, bool stepFade)
{
    auto& out = processor.getMeters().output;
    if (stepFade)
        fade = stepPowerFade (fade, out.chainOff.load() != 0);
    const double now = clock();

    // Trim strips and clip lamps of the four modules.
    auto& unitMeters = processor.getMeters().moduleInputs;
    for (size_t m = 0; m < 4; ++m)
    {
        auto* strip = targets.trimStrips[m];
        // Taken even without a strip, so that the word does not gather old peaks.
        unitPeaks[m][0] = take (unitMeters.leftPeak[m], unitPeaks[m][0]);
        unitPeaks[m][1] = take (unitMeters.rightPeak[m], unitPeaks[m][1]);
        if (strip != nullptr)
            strip->setLevelsAt (fadeLevel (unitPeaks[m][0], fade), fadeLevel (unitPeaks[m][1], fade), now);

        // Reading clears the flag, and a new clip restarts the count: the lamp is lit in the run
        // that sees the clip and in the 35 after it.
        if (unitMeters.clip[m].exchange (0) != 0)
            clipCounters[m] = clipLampRuns;
        else if (clipCounters[m] > 0)
            --clipCounters[m];
        const bool lit = clipCounters[m] > 0;
        if (strip != nullptr && strip->clipLit != lit)
        {
            strip->clipLit = lit;
            if (strip->isWorkerRendering())
                strip->markChanged();
            else if (juce::MessageManager::existsAndIsCurrentThread())
                strip->repaint();
        }
    }

    // Audio that stopped (no new output level for 300 ms) shows as silence.
    const float outputLevel = out.outputRmsL.load();
    // staleValue starts at a level no output has, so the first run counts as a change and starts
    // the clock.
    if (outputLevel != staleValue)
    {
        staleValue = outputLevel;
        staleTimeMs = now;
    }
    if (now - staleTimeMs > staleAfterMs)
    {
        for (auto* meter : targets.meters)
            if (meter != nullptr)
                meter->pushLevels (-100.0f, -100.0f);
        return;
    }

    levelPeaks[0] = take (out.inputPeakL, levelPeaks[0]);
    levelPeaks[1] = take (out.inputPeakR, levelPeaks[1]);
    levelPeaks[2] = take (out.outputPeakL, levelPeaks[2]);
    levelPeaks[3] = take (out.outputPeakR, levelPeaks[3]);
    auto faded = [this] (float db) { return fadeLevel (db, fade); };
    auto push = [this] (size_t i, float peak, float level) {
        if (auto* meter = targets.meters[i])
            meter->pushLevels (peak, level);
    };

    if (meterMode != 5)
    {
        push (0, faded (levelPeaks[0]), faded (out.inputRmsL.load()));
        push (1, faded (levelPeaks[1]), faded (out.inputRmsR.load()));
        push (2, faded (levelPeaks[2]), faded (out.outputRmsL.load()));
        push (3, faded (levelPeaks[3]), faded (out.outputRmsR.load()));
        return;
    }

    const double meanSquare = processor.getMeters().inputLoudness.getMomentaryPower();
    // The floor keeps the logarithm finite at zero power, giving about -120.7. A mean square of
    // 0.1 gives -10 - 0.691 = -10.691 LUFS.
    const auto inputLufs = static_cast<float> (10.0 * std::log10 (std::max (meanSquare, 1.0e-12)) - 0.691);
    push (0, faded (levelPeaks[0]), faded (inputLufs));
    push (1, faded (levelPeaks[1]), faded (inputLufs));
    // The output bars carry loudness in this mode, so their sample peaks reach the over lamps by
    // this call instead of through push.
    if (auto* meter = targets.meters[2])
        meter->latchOver (faded (levelPeaks[2]));
    if (auto* meter = targets.meters[3])
        meter->latchOver (faded (levelPeaks[3]));
    const float shortTerm = faded (processor.getMeters().loudness.getShortTermLufs());
    const float momentary = faded (processor.getMeters().loudness.getMomentaryLiveLufs());
    // The bar shows the short-term loudness; the momentary one drives the peak column.
    push (2, momentary, shortTerm);
    push (3, momentary, shortTerm);
}
} // namespace sorbel
