#pragma once

// What the last prepare set up (PrepareRecord), and the latency report to the host
// (LatencyReport): the latency the host was told, the one last asked for, and the lock around the
// framework's own latency word.
//
// Threads: the preparing thread writes the record while no block runs; the audio thread reads it.
// The latency: the preparing thread and a state restore report it directly; the audio thread only
// posts a changed total, which the message thread then reports; any thread reads the told latency.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>

namespace sorbel
{
template <typename Processor>
struct ProcessorInternals;

// The rate, block size and channel counts the chain was last prepared for.
struct PrepareRecord
{
    bool isPrepared = false;
    double sampleRate = 0.0;
    int inputChannels = 0, outputChannels = 0;
    int blockSize = 0;
    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };

    // True when a prepare for these figures may keep everything the last one set up.
    bool covers (double rate, int maxBlockSize, int inputs, int outputs) const noexcept
    {
        return isPrepared && std::abs (rate - sampleRate) < 0.5 && maxBlockSize <= blockSize && inputs == inputChannels
               && outputs == outputChannels;
    }
};

class LatencyReport
{
public:
    explicit LatencyReport (juce::AudioProcessor& owner) noexcept : processor (owner) {}

    // Tells the host a latency now and remembers it as the last one asked for. Any thread but
    // the audio thread.
    void report (int samples)
    {
        const juce::ScopedLock lock (reportLock);
        posted.store (samples);

        if (samples != processor.getLatencySamples())
            processor.setLatencySamples (samples);
        told.store (samples);
    }

    // Remembers a total the audio thread worked out; true when it differs from the last one asked
    // for, and the message thread must report it. Audio thread; allocates nothing, takes no lock.
    bool post (int samples) noexcept
    {
        if (samples == posted.load())
            return false;
        posted.store (samples);
        return true;
    }

    // Reports the posted latency when it differs from what the host was told: `telling` runs
    // under the report lock with the posted latency, the told one, and a function that tells the
    // host, which it calls once (after whatever it notes first). Message thread.
    template <typename Telling>
    void reportPosted (Telling&& telling)
    {
        const juce::ScopedLock lock (reportLock);
        const auto latest = posted.load();
        const auto reported = processor.getLatencySamples();

        if (latest < 0 || latest == reported)
            return;

        telling (latest, reported, [this, latest]
        {
            processor.setLatencySamples (latest);
            told.store (latest);
        });
    }

    // The latency the host was last told, for the audio thread: the framework's own word is a
    // plain int that the message thread writes while blocks run. Any thread.
    const std::atomic<int>& toldLatency() const noexcept { return told; }

    // The total last asked for (-1 before the first). Any thread.
    int postedLatency() const noexcept { return posted.load(); }

private:
    template <typename Processor>
    friend struct ProcessorInternals;

    juce::AudioProcessor& processor;
    std::atomic<int> posted { -1 };
    std::atomic<int> told { 0 };
    // Held wherever the framework's latency word is read or written: in a host the plug-in's own
    // message thread reports changes the audio thread posts, while the host's thread prepares and
    // restores. Never taken on the audio thread.
    juce::CriticalSection reportLock;
};
} // namespace sorbel
