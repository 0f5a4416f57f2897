/*
 * Feeds looped input to a plug-in on a separate thread, one block per turn of a paced loop. The
 * message thread and the audio thread share only atomics and the thread's CPU clock id, which is
 * written before `running` turns true and read only after that. The plug-in and the input are held
 * by reference, so both must outlive the player.
 */
#include "RealtimePlayer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

using namespace sorbel;

namespace sorbel::host
{
namespace
{
double cpuSecondsOf (clockid_t clock)
{
    timespec t {};
    if (clock_gettime (clock, &t) != 0)
        return 0.0;
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
}
} // namespace

BlockPacer::BlockPacer (double blockSeconds)
    : blockDuration (std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSeconds))),
      deadline (Clock::now())
{
}

void BlockPacer::wait()
{
    // The deadline advances from the last deadline, not from now, so small delays don't add up. A
    // deadline already past makes sleep_until return at once, which is the catching up. Beyond
    // four blocks (about 42.7 ms with 10.67 ms blocks) the backlog is dropped and the count
    // restarts from now.
    deadline += blockDuration;
    const auto now = Clock::now();

    if (now - deadline > 4 * blockDuration)
        deadline = now;
    else
        std::this_thread::sleep_until (deadline);
}

RealtimePlayer::RealtimePlayer (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                double sampleRate, int block, BlockCall call)
    : plugin (instance), source (input), rate (sampleRate), blockSize (std::max (1, block)), blockCall (std::move (call))
{
    work.setSize (std::max ({ 1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels() }), blockSize);
    midi.ensureSize (256);

    if (! blockCall)
        blockCall = [this] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { plugin.processBlock (b, m); };
}

RealtimePlayer::~RealtimePlayer()
{
    stop();
}

void RealtimePlayer::start()
{
    if (thread.joinable())
        return;

    stopRequested.store (false);
    thread = std::thread ([this] { run(); });

    // Waiting here means threadClock is set by the time start() returns.
    while (! running.load())
        std::this_thread::yield();
}

void RealtimePlayer::stop()
{
    if (! thread.joinable())
        return;

    stopRequested.store (true);
    thread.join();
}

double RealtimePlayer::audioThreadCpuSeconds() const
{
    return running.load() ? cpuSecondsOf (threadClock) : finalCpuSeconds.load();
}

void RealtimePlayer::run()
{
    pthread_getcpuclockid (pthread_self(), &threadClock);
    running.store (true);

    BlockPacer pacer (blockSize / rate);

    const auto inputChannels = plugin.getTotalNumInputChannels();
    const auto length = source.getNumSamples();
    int position = 0;

    while (! stopRequested.load())
    {
        work.clear();

        if (length > 0 && source.getNumChannels() > 0)
        {
            // One block may wrap round the input more than once: with 200 input samples and a
            // block of 512 from position 0, the copies are 200, 200 and 112, and position ends at
            // 112.
            for (int done = 0; done < blockSize;)
            {
                const auto count = std::min (blockSize - done, length - position);

                for (int channel = 0; channel < inputChannels; ++channel)
                    work.copyFrom (channel, done, source, std::min (channel, source.getNumChannels() - 1), position, count);

                done += count;
                position = (position + count) % length;
            }
        }

        midi.clear();
        blockCall (work, midi);
        blocks.fetch_add (1);

        pacer.wait();
    }

    // The final figure is stored before `running` turns false, so a reader that sees false finds
    // it in place; the thread's clock can't be read once the thread has gone.
    finalCpuSeconds.store (cpuSecondsOf (threadClock));
    running.store (false);
}
} // namespace sorbel::host
