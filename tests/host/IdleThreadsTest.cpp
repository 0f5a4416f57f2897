#include "HostedSorbel.h"

#include "host/MessagePump.h"
#include "host/RealtimePlayer.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <juce_core/juce_core.h>

// The plug-in's own threads while a host plays audio through it with no editor open: what they
// cost when nothing is shown.
namespace
{
using namespace sorbel;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Each thread of this process but the calling one, with the times the kernel switched to it
// after it waited (its wake-ups).
std::map<juce::String, long long> wakeUpsOfOtherThreads()
{
    std::map<juce::String, long long> wakeUps;
    const auto self = juce::String (static_cast<long long> (::syscall (SYS_gettid)));
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getFileName() == self)
            continue;
        juce::StringArray status;
        status.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : status)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                wakeUps[task.getFileName() + " " + task.getChildFile ("comm").loadFileAsString().trim()]
                    = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return wakeUps;
}

// The VST3 client runs a message thread of its own inside the module while no editor is
// attached. It has a little to do (the plug-in's asynchronous news); waking a thousand times a
// second to look for work costs several per cent of a core. No thread of the plug-in's (nor the
// host's audio thread, paced by the block) may wake anywhere near that often.
TEST (HostedIdleThreads, NoThreadPollsWhileAudioPlaysWithTheEditorClosed)
{
    auto plugin = hosttest::loadSorbel (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    const auto input = hosttest::testSignal (sampleRate, blockSize * 400);
    plugin->setNonRealtime (false);
    plugin->prepareToPlay (sampleRate, blockSize);
    host::runMessageLoopFor (100);

    host::RealtimePlayer player (*plugin, input, sampleRate, blockSize);
    player.start();
    host::runMessageLoopFor (300);

    const auto before = wakeUpsOfOtherThreads();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (1000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto after = wakeUpsOfOtherThreads();
    player.stop();
    plugin->releaseResources();

    // About 94 blocks a second: a thread that wakes for each block, or a 10 ms poll, stays
    // well below this; a 1 ms poll does not.
    constexpr double mostPerSecond = 400.0;
    juce::String report;
    double most = 0.0;
    for (const auto& [thread, count] : after)
        if (const auto was = before.find (thread); was != before.end())
        {
            const auto perSecond = static_cast<double> (count - was->second) / seconds;
            most = std::max (most, perSecond);
            report << thread << ": " << juce::String (perSecond, 0) << "/s; ";
        }
    EXPECT_LE (most, mostPerSecond) << report;
}
} // namespace
