#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

// Plays audio through a prepared plug-in as a host's audio engine does during playback: an audio
// thread of its own calls processBlock once per block at real-time pace (a 512-sample block at
// 48 kHz every 10.67 ms), so that the plug-in's meters and editor see what they see in a session,
// while the message thread stays free for the editor. No sound device is involved: the output is
// dropped. The input loops when the play time is longer than the input.
namespace sorbel::host
{
// Paces a loop of blocks as a sound card paces its callback: wait() returns when the next block
// is due. After a stall (a loaded machine) the next blocks follow at once until the loop has
// caught up, but never more than a few. The thread that runs the loop.
class BlockPacer
{
public:
    explicit BlockPacer (double blockSeconds);
    void wait();

private:
    using Clock = std::chrono::steady_clock;
    Clock::duration blockDuration;
    Clock::time_point deadline;
};

class RealtimePlayer
{
public:
    // What one block runs; by default the plug-in's processBlock. A test may wrap it (to count
    // what the call allocates, say): it runs on the audio thread.
    using BlockCall = std::function<void (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)>;

    // `instance` must be prepared (prepareToPlay on the message thread, at `sampleRate` and
    // `blockSize`) before start() and stay prepared until stop() returns. A mono input feeds every
    // input channel. Message thread.
    RealtimePlayer (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                    double sampleRate, int blockSize, BlockCall call = {});
    ~RealtimePlayer();

    // Starts the audio thread; returns once it runs. Message thread.
    void start();

    // Asks the audio thread to stop after its current block and waits for it. Message thread.
    void stop();

    // Blocks processed so far. Any thread.
    int blocksPlayed() const noexcept { return blocks.load(); }

    // CPU time the audio thread has used so far (user and system), in seconds; 0 before start.
    // Any thread while it runs, or after stop() for the final figure.
    double audioThreadCpuSeconds() const;

    RealtimePlayer (const RealtimePlayer&) = delete;
    RealtimePlayer& operator= (const RealtimePlayer&) = delete;

private:
    void run();

    juce::AudioPluginInstance& plugin;
    const juce::AudioBuffer<float>& source;
    const double rate;
    const int blockSize;
    BlockCall blockCall;

    juce::AudioBuffer<float> work;
    juce::MidiBuffer midi;

    std::thread thread;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> running { false };
    std::atomic<int> blocks { 0 };
    std::atomic<double> finalCpuSeconds { 0.0 };
    clockid_t threadClock {};
};
} // namespace sorbel::host
