// What the open editor costs while audio plays, as a host sees it: the built SORBEL.vst3 loaded
// through JUCE's VST3 hosting, the demo programme played through it in real time on an audio
// thread of the host's own (RealtimePlayer: 512-sample blocks at 48 kHz, paced as a sound card
// paces them), the editor open in a window of the host, and the host's message loop running it.
//
// Measured over wall-clock windows: the process's CPU time (getrusage, every thread, user and
// system) less the audio thread's own (its thread CPU clock). What is left is the message
// thread (the editor's timers and painting, the hosting's own 60 Hz parameter beat, the loop's
// polling) and any thread of the plug-in's besides the audio thread. Counters, as shares of one
// core's real time:
//   outside_audio  - the process apart from the audio thread
//   message_thread - of that, the host's message thread, which runs the editor (the rest are the
//                    plug-in's own threads besides the audio thread)
//   audio_thread   - the audio thread (the chain itself; should not move with the editor)
//   editor_w/h     - the size the editor opened at (the editor fits itself to the display, so
//                    zoom 2.0 needs a display of at least 2680 x 1776 to open at full size)
// and where outside_audio goes, by thread (each thread's run time from /proc/self/task, grouped
// by the name the thread gives itself):
//   t_message      - the message thread (the same figure as message_thread, from the kernel)
//   t_analyser     - the analyser's workers ("SORBEL analyser", "SORBEL spectrum render")
//   t_gauges       - the gauge thread ("SORBEL gauges")
//   t_image_view   - the image view's worker ("SORBEL image view")
//   t_juce_timer   - JUCE's timer threads, the host's and the one of the module's own copy of JUCE
//                    (they only post the timers' messages; the callbacks run on the message
//                    thread): their cost is the wake-ups, one per message (the wait running
//                    out; JUCE 7.0.5's woke for the message's answer too). With the editor closed
//                    the host's alone run: its 60 Hz parameter beat, about 60 timer and 60
//                    message-thread wake-ups a second
//   t_others       - the rest of outside_audio: every other thread, and any that ended during a
//                    window
//   w_message, w_juce_timer - wake-ups per second of the message thread and of the JUCE timer
//                    threads (the kernel's count of the times each gave up the processor to wait):
//                    a figure that the machine's load does not blur, unlike the times
//   w_image_view   - the same for the image view's worker: about one wait per frame while its
//                    frames take less than the frame interval; fewer when it falls behind (then
//                    a cheaper frame shows as more frames rather than as less time)
// zoom_pct:0 is the same run with the editor closed; image_view:1 opens the editor on the stereo
// image view (its worker thread analyses and draws the snapshots) in place of the analyser.
// silent:1 plays digital silence instead of the demo programme, as a host does that keeps
// processing while nothing plays: what an editor showing a still picture costs.
// While no editor is attached, JUCE 7.0.5's VST3 client on Linux runs a message thread of its
// own inside the module (patched to wait for events: unpatched it polled its queue with 1 ms
// sleeps, several per cent of a core); it stops while an editor is attached and the host's run
// loop drives the module instead.
// The X server's own drawing work is another process and not counted. The display's pointer is
// parked in the screen's bottom-right corner first (a pointer left over the analyser would add
// its hover readout and peak line to every frame).
//
// Needs a display; without one the benchmark reports an error and measures nothing:
//   unset DISPLAY; . scripts/lib/virtual-display.sh   (1920 x 1080), or an Xvfb of 2880 x 1800
//   build/benchmarks/sorbel_host_benchmarks --benchmark_filter=hostedEditor
// SORBEL_BENCH_VST3=<bundle> measures that bundle instead of this build's (to compare two builds
// in turns on a loaded machine).

#include "host/DemoProgramme.h"
#include "host/EditorWindow.h"
#include "host/MessagePump.h"
#include "host/PluginLoader.h"
#include "host/RealtimePlayer.h"
#include "host/ViewSettings.h"

#include "BundlePath.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpMs = 1500;  // past the editor's first paints and the chain's start-up
constexpr int windowMs = 3000;  // one measured window

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_usec) * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double messageThreadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
}

enum ThreadGroup
{
    messageGroup,
    analyserGroup,
    gaugeGroup,
    imageViewGroup,
    juceTimerGroup,
    otherGroup,
    numThreadGroups
};

ThreadGroup groupOf (int tid, const juce::String& name)
{
    if (tid == static_cast<int> (getpid()))
        return messageGroup;
    // The kernel keeps 15 characters of a thread's name.
    if (name.startsWith ("SORBEL analyser") || name.startsWith ("SORBEL spectrum"))
        return analyserGroup;
    if (name.startsWith ("SORBEL gauges"))
        return gaugeGroup;
    if (name.startsWith ("SORBEL image vi"))
        return imageViewGroup;
    if (name.startsWith ("JUCE Timer"))
        return juceTimerGroup;
    return otherGroup;
}

// Seconds each live thread of the process has run, by thread id: the scheduler's count in
// nanoseconds (schedstat), or user plus system time in clock ticks (stat) where that is missing.
struct ThreadTime
{
    ThreadGroup group;
    double seconds;
    double waits; // voluntary context switches
};

std::map<int, ThreadTime> threadTimes()
{
    static const double ticksPerSecond = static_cast<double> (sysconf (_SC_CLK_TCK));
    std::map<int, ThreadTime> times;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const int tid = task.getFileName().getIntValue();
        const auto name = task.getChildFile ("comm").loadFileAsString().trim();
        double seconds = 0.0;
        if (const auto schedstat = task.getChildFile ("schedstat").loadFileAsString(); schedstat.isNotEmpty())
            seconds = static_cast<double> (schedstat.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue()) * 1.0e-9;
        else
        {
            // Fields after the name, which sits in parentheses and may hold spaces: state is the
            // first, utime the 12th, stime the 13th.
            const auto fields = juce::StringArray::fromTokens (task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), true);
            if (fields.size() > 12)
                seconds = static_cast<double> (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticksPerSecond;
        }
        double waits = 0.0;
        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                waits = static_cast<double> (line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue());
        times[tid] = { groupOf (tid, name), seconds, waits };
    }
    return times;
}

// Each group's run time (or wait count) between two readings; a thread that started in between
// counts whole.
std::array<double, numThreadGroups> groupSecondsBetween (const std::map<int, ThreadTime>& before, const std::map<int, ThreadTime>& after,
                                                         double ThreadTime::*field = &ThreadTime::seconds)
{
    std::array<double, numThreadGroups> seconds {};
    for (const auto& [tid, time] : after)
    {
        const auto was = before.find (tid);
        seconds[static_cast<size_t> (time.group)] += time.*field - (was != before.end() ? was->second.*field : 0.0);
    }
    return seconds;
}

void hostedEditorWhilePlaying (benchmark::State& state)
{
    const auto zoomPercent = state.range (0);
    const bool imageView = state.range (1) != 0;
    const bool silent = state.range (2) != 0;

    if (zoomPercent > 0 && ! sorbel::host::hasDisplay())
    {
        state.SkipWithError ("needs a display (DISPLAY)");
        return;
    }

    juce::String error;
    const auto bundle = juce::SystemStats::getEnvironmentVariable ("SORBEL_BENCH_VST3", builtBundlePath());
    auto plugin = sorbel::host::loadVst3 (sorbel::host::resolvePath (bundle).getFullPathName(), sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (("SORBEL.vst3 did not load: " + error).toRawUTF8());
        return;
    }

    if (zoomPercent > 0)
        if (const auto stored = sorbel::host::storeViewSettings (*plugin, { zoomPercent / 100.0, {}, {}, imageView }); stored.failed())
        {
            state.SkipWithError (stored.getErrorMessage().toRawUTF8());
            return;
        }

    auto programme = sorbel::host::makeDemoProgramme (sampleRate, 6.0);
    if (silent)
        programme.clear();
    plugin->setNonRealtime (false);
    plugin->prepareToPlay (sampleRate, blockSize);
    sorbel::host::pumpMessages (50);

    sorbel::host::RealtimePlayer player (*plugin, programme, sampleRate, blockSize);
    player.start();

    std::unique_ptr<sorbel::host::EditorWindow> window;
    if (zoomPercent > 0)
    {
        window = std::make_unique<sorbel::host::EditorWindow> (*plugin);
        if (! window->isOpen())
        {
            player.stop();
            state.SkipWithError ("the editor did not open");
            return;
        }
    }

    sorbel::host::runMessageLoopFor (warmUpMs);

    double wallTotal = 0.0, outsideTotal = 0.0, audioTotal = 0.0, messageTotal = 0.0;
    std::array<double, numThreadGroups> groupTotals {}, waitTotals {};

    for (auto _ : state)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const auto processStart = processCpuSeconds();
        const auto audioStart = player.audioThreadCpuSeconds();
        const auto messageStart = messageThreadCpuSeconds();
        const auto threadsStart = threadTimes();

        sorbel::host::runMessageLoopFor (windowMs);

        const auto threadsEnd = threadTimes();
        const auto groups = groupSecondsBetween (threadsStart, threadsEnd);
        const auto waits = groupSecondsBetween (threadsStart, threadsEnd, &ThreadTime::waits);
        const auto message = messageThreadCpuSeconds() - messageStart;
        const auto audio = player.audioThreadCpuSeconds() - audioStart;
        const auto process = processCpuSeconds() - processStart;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();

        state.SetIterationTime (wall);
        wallTotal += wall;
        outsideTotal += process - audio;
        audioTotal += audio;
        messageTotal += message;
        for (size_t g = 0; g < groups.size(); ++g)
        {
            groupTotals[g] += groups[g];
            waitTotals[g] += waits[g];
        }
    }

    if (window != nullptr)
    {
        state.counters["editor_w"] = window->getEditor()->getWidth();
        state.counters["editor_h"] = window->getEditor()->getHeight();
    }

    window.reset();
    player.stop();
    plugin->releaseResources();

    state.counters["outside_audio"] = outsideTotal / wallTotal;
    state.counters["message_thread"] = messageTotal / wallTotal;
    state.counters["audio_thread"] = audioTotal / wallTotal;

    // The rest of outside_audio, so that the groups add up to it: the audio thread is nameless
    // like the host's other threads, and a thread that ended is gone from /proc.
    double named = 0.0;
    for (const auto group : { messageGroup, analyserGroup, gaugeGroup, imageViewGroup, juceTimerGroup })
        named += groupTotals[static_cast<size_t> (group)];
    groupTotals[otherGroup] = std::max (0.0, outsideTotal - named);
    const char* const groupNames[] = { "t_message", "t_analyser", "t_gauges", "t_image_view", "t_juce_timer", "t_others" };
    for (size_t g = 0; g < groupTotals.size(); ++g)
        state.counters[groupNames[g]] = groupTotals[g] / wallTotal;
    state.counters["w_message"] = waitTotals[messageGroup] / wallTotal;
    state.counters["w_juce_timer"] = waitTotals[juceTimerGroup] / wallTotal;
    state.counters["w_image_view"] = waitTotals[imageViewGroup] / wallTotal;
}

BENCHMARK (hostedEditorWhilePlaying)->Name ("EditorHostedWhilePlaying")
    ->ArgNames ({ "zoom_pct", "image_view", "silent" })
    ->Args ({ 0, 0, 0 })
    ->Args ({ 100, 0, 0 })
    ->Args ({ 200, 0, 0 })
    ->Args ({ 100, 1, 0 })
    ->Args ({ 200, 1, 0 })
    ->Args ({ 100, 0, 1 })
    ->Args ({ 100, 1, 1 })
    ->Iterations (3)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace
