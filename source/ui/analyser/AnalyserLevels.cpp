#include "ui/analyser/AnalyserLevels.h"

#include "ui/style/FpsProbe.h"

#include <algorithm>
#include <cmath>

namespace sorbel::analyser
{
namespace
{
constexpr int workLength = 32768;

void fillFloor (std::vector<float>& v) noexcept { std::fill (v.begin(), v.end(), AnalyserLevels::floorDb); }
} // namespace

AnalyserLevels::Snapshot::Snapshot()
    : primary (maxBins, floorDb), secondary (maxBins, floorDb), peak (maxBins, floorDb)
{
}

AnalyserLevels::AnalyserLevels (const AnalyserFeedReader& feedToRead)
    : feed (feedToRead),
      frameBuffer (AnalyserFeedReader::frameLength, 0.0f),
      work (workLength, 0.0f),
      peak (maxBins, floorDb),
      hold (maxBins, floorDb)
{
    for (size_t s = 0; s < 2; ++s)
    {
        smoothed[s].assign (maxBins, floorDb);
        raw[s].assign (maxBins, floorDb);
        previousRaw[s].assign (maxBins, floorDb);
    }
}

AnalyserLevels::Ballistics AnalyserLevels::ballisticsFor (int speedIndex) noexcept
{
    switch (speedIndex)
    {
        case slowSpeed: return { 30.0, 0.0, 20.0, false };
        case fastSpeed: return { 14.0, 120.0, 0.0, true };
        case maxSpeed:  return { 12.0, 55.0, 0.0, true };
        default:        return { 18.0, 0.0, 45.0, false };
    }
}

void AnalyserLevels::clearAll() noexcept
{
    for (size_t s = 0; s < 2; ++s)
    {
        fillFloor (smoothed[s]);
        fillFloor (raw[s]);
        fillFloor (previousRaw[s]);
    }
    fillFloor (hold);
    fillFloor (peak);
    peakValid = false;
}

void AnalyserLevels::applyTraceRequests (int bits, int requestedResolution)
{
    if ((bits & holdClearRequest) != 0)
        holdValid = false;

    if ((bits & resolutionRequest) != 0)
    {
        const auto r = std::clamp (requestedResolution, 0, 1);
        if (r != getResolution())
        {
            resolution.store (r, std::memory_order_relaxed);
            bits |= clearAllRequest;
        }
    }

    if ((bits & clearAllRequest) != 0)
        clearAll();

    if ((bits & holdCopyRequest) != 0)
    {
        hold = smoothed[0];
        holdValid = true;
    }

    if ((bits & peakSeedRequest) != 0)
    {
        peak = smoothed[0];
        peakValid = true;
    }

    if ((bits & peakClearRequest) != 0)
    {
        fillFloor (peak);
        peakValid = false;
    }
}

void AnalyserLevels::analyseFrame (const float* frame, std::vector<float>& target, bool first)
{
    const int n = getFftSize();
    const auto r = static_cast<size_t> (getResolution());

    // The newest n samples of the frame (at STANDARD its second half), zero-padded.
    std::copy (frame + (AnalyserFeedReader::frameLength - n), frame + AnalyserFeedReader::frameLength, work.begin());
    std::fill (work.begin() + n, work.end(), 0.0f);

    auto& window = windowCopy[r];
    if (window.empty())
    {
        window.assign (static_cast<size_t> (n), 1.0f);
        (getResolution() == 1 ? windowHighRes : windowStandard).multiplyWithWindowingTable (window.data(), static_cast<size_t> (n));
        double sum = 0.0;
        for (auto w : window)
            sum += static_cast<double> (w);
        windowSum[r] = sum;
    }

    double weighted = 0.0;
    for (int i = 0; i < n; ++i)
        weighted += static_cast<double> (work[static_cast<size_t> (i)]) * static_cast<double> (window[static_cast<size_t> (i)]);
    const auto mean = static_cast<float> (weighted / windowSum[r]);

    for (int i = 0; i < n; ++i)
        work[static_cast<size_t> (i)] = (work[static_cast<size_t> (i)] - mean) * window[static_cast<size_t> (i)];

    (getResolution() == 1 ? fftHighRes : fftStandard).performRealOnlyForwardTransform (work.data(), true);

    const double reference = windowSum[r] / 2.0;
    for (int k = 1; k < n / 2; ++k)
    {
        const auto re = static_cast<double> (work[static_cast<size_t> (2 * k)]);
        const auto im = static_cast<double> (work[static_cast<size_t> (2 * k + 1)]);
        const double ratio = std::hypot (re, im) / reference;
        auto level = floorDb;
        if (ratio > 0.0)
        {
            const auto db = 20.0 * std::log10 (ratio);
            if (db >= static_cast<double> (floorDb))
                level = static_cast<float> (db);
        }
        auto& slot = target[static_cast<size_t> (k)];
        slot = first ? level : std::max (slot, level);
    }
}

bool AnalyserLevels::readNewFrames (int stream, std::vector<float>& target)
{
    const auto end = feed.frameCounter (stream);
    auto seen = lastSeen[static_cast<size_t> (stream)];
    if (end == seen)
        return false;

    if (end - seen > static_cast<std::uint32_t> (maxFramesPerTick))
        seen = end - static_cast<std::uint32_t> (maxFramesPerTick);

    bool analysed = false;
    for (auto i = seen; i != end; ++i)
    {
        // A frame overwritten or torn while it was copied is dropped.
        if (! feed.copyFrame (stream, i, frameBuffer.data()))
            continue;

        analyseFrame (frameBuffer.data(), target, ! analysed);
        analysed = true;
    }

    lastSeen[static_cast<size_t> (stream)] = end;
    return analysed;
}

AnalyserLevels::TickResult AnalyserLevels::tick (double nowMs, const TickSettings& settings)
{
    logFpsProbe ("analyser tick", 0.0);

    ++rateCount;
    if (rateWindowStartMs <= 0.0)
        rateWindowStartMs = nowMs;
    else if (nowMs - rateWindowStartMs >= 1000.0)
    {
        tickRate.store (static_cast<float> (rateCount * 1000.0 / (nowMs - rateWindowStartMs)), std::memory_order_relaxed);
        rateCount = 0;
        rateWindowStartMs = nowMs;
    }

    TickResult result;
    result.newOutputFrame = readNewFrames (0, raw[0]);
    result.newInputFrame = readNewFrames (1, raw[1]);

    const auto ballistics = ballisticsFor (settings.speedIndex);
    const bool gotFrame[2] = { result.newOutputFrame, result.newInputFrame };
    for (size_t s = 0; s < 2; ++s)
    {
        if (! gotFrame[s])
            continue;

        if (ballistics.maxOfTwoTicks)
        {
            for (size_t k = 0; k < maxBins; ++k)
            {
                const auto current = raw[s][k];
                raw[s][k] = std::max (current, previousRaw[s][k]);
                previousRaw[s][k] = current;
            }
        }
        else
        {
            previousRaw[s] = raw[s];
        }
    }

    const double dt = std::clamp (nowMs - lastTickMs, 1.0, 100.0);
    lastTickMs = nowMs;

    const auto a = static_cast<float> (1.0 - std::exp (-dt / ballistics.attackMs));
    const auto r = ballistics.releaseMs > 0.0 ? static_cast<float> (1.0 - std::exp (-dt / ballistics.releaseMs)) : 0.0f;
    const auto fallStep = static_cast<float> (ballistics.fallDbPerSecond * dt / 1000.0);
    const auto releaseFloor = static_cast<float> (30.0 * dt / 1000.0);

    double movement = 0.0;
    for (size_t s = 0; s < 2; ++s)
    {
        auto* sm = smoothed[s].data();
        const auto* rw = raw[s].data();
        for (size_t k = 1; k < maxBins; ++k)
        {
            const auto before = sm[k];
            auto after = before;
            if (rw[k] > before)
                after = before + (rw[k] - before) * a;
            else if (r == 0.0f)
                after = std::max (rw[k], before - fallStep);
            else
                after = std::max (rw[k], before - std::max (releaseFloor, (before - rw[k]) * r));
            sm[k] = after;

            if (k % 32 == 1)
                movement += std::abs (static_cast<double> (after) - static_cast<double> (before));
        }
    }
    result.movement = movement;

    if (settings.pointerInside || settings.sourceMode == maxHoldSource)
    {
        if (! peakValid)
        {
            peak = smoothed[0];
            peakValid = true;
        }
        for (size_t k = 1; k < maxBins; ++k)
            peak[k] = std::max (peak[k], smoothed[0][k]);
    }

    return result;
}

void AnalyserLevels::copySnapshot (Snapshot& out, int sourceMode, bool pointerInside) const noexcept
{
    const auto& primary = (sourceMode == holdSource && holdValid.load()) ? hold : smoothed[0];
    std::copy (primary.begin(), primary.end(), out.primary.begin());
    std::copy (smoothed[1].begin(), smoothed[1].end(), out.secondary.begin());
    std::copy (peak.begin(), peak.end(), out.peak.begin());
    out.peakValid = peakValid.load();
    out.pointerInside = pointerInside;
    out.fftSize = getFftSize();
}
} // namespace sorbel::analyser
