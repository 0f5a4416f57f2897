#include "processor/AnalyserCapture.h"

#include "platform/BlockPath.h"

namespace sorbel
{
// A waiting output stream is read back from the chain's output history.
static_assert (AnalyserFeed::frameLength <= CaptureHistory::outputReachBeyondBlock);

void AnalyserCapture::writePending (Pending& pending, int stream) noexcept
{
    int done = 0;
    const auto write = [&] (const float* left, const float* right, int run)
    {
        analyserFeed.overwriteSum (stream, pending.count - done - run, left, right, run);
        done += run;
    };

    if (stream == 1)
        history.readChainInput (pending.end, pending.count, write);
    else
        history.readChainOutput (pending.end, pending.count, write);
    pending.count = 0;
}

void AnalyserCapture::catchUpClosedView() noexcept
{
    if (inputPending.count > 0)
        writePending (inputPending, 1);
    if (outputPending.count > 0)
        writePending (outputPending, 0);
}

SORBEL_CHAIN_PATH void AnalyserCapture::captureInput (const juce::AudioBuffer<float>& buffer, int n, int chainLatency, double sampleRate,
                                                      bool chainOff, bool analyserOpen) noexcept
{
    if (SORBEL_RARELY (! history.isPrepared() || buffer.getNumChannels() == 0))
        return;

    const auto delay = juce::jlimit (0, CaptureHistory::inputLength - n - 1, chainLatency);

    // The stream's history may wait while no view reads it and nothing changes how it is taken;
    // whatever waits is written before this block can overwrite it.
    const bool deferred = ! analyserOpen && ! chainOff && delay + AnalyserFeed::frameLength + n < CaptureHistory::inputLength;
    if (inputPending.count > 0 && (! deferred || delay != inputPendingDelay))
        writePending (inputPending, 1);

    history.writeChainInput (buffer, n);
    const auto end = history.end() - delay;

    if (deferred)
    {
        analyserFeed.skip (1, n, sampleRate);
        inputPending = { juce::jmin (AnalyserFeed::frameLength, inputPending.count + n), end };
        inputPendingDelay = delay;
        return;
    }

    // The block as it leaves the chain's latency, for the analyser's input trace (a mono block
    // counts its channel twice).
    history.readChainInput (end, n, [&] (const float* left, const float* right, int run)
                            { analyserFeed.pushSum (1, left, right, run, sampleRate, chainOff, analyserOpen); });
}

SORBEL_CHAIN_PATH void AnalyserCapture::captureOutput (const juce::AudioBuffer<float>& buffer, int n, double sampleRate, bool chainOff,
                                                       bool analyserOpen, bool asReceived) noexcept
{
    // While no view reads it and the output stage left the chain's output as it was, the output's
    // newest samples are the history's.
    const bool deferred = ! analyserOpen && ! chainOff && history.isPrepared() && buffer.getNumChannels() == 2
                          && n + AnalyserFeed::frameLength <= history.outputReach() && history.matchesNewestChainOutput (buffer, n, asReceived);
    if (outputPending.count > 0 && ! deferred)
        writePending (outputPending, 0);

    if (deferred)
    {
        analyserFeed.skip (0, n, sampleRate);
        outputPending = { juce::jmin (AnalyserFeed::frameLength, outputPending.count + n), history.end() };
        return;
    }

    analyserFeed.push (0, buffer, n, sampleRate, chainOff, analyserOpen);
}
} // namespace sorbel
