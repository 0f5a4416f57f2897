// How long a user waits for the editor, as a host opens and closes it: the built SORBEL.vst3
// through JUCE's VST3 hosting, the demo programme playing in real time (RealtimePlayer), the
// editor opened in a window of the host at zoom 1.0.
//   EditorOpenToFirstCompletePaint - from the host's createEditorIfNeeded to the first picture of
//       the window (read back from the X server) in which every quarter of the editor is drawn
//   EditorClose                    - from the host's close of the window to the editor deleted
// The picture is read every few milliseconds and a read costs a few of its own, so the open
// figure is an upper bound, late by at most one read (the time is taken when the read returns,
// before the picture is examined). The reads run on the message thread the editor paints on:
// they go through shared memory made before the first open (EditorWindow::captureShared), since
// a read that opened a connection and filled megabytes of new memory each time (capture())
// delayed the plug-in's first paint by as much as it measured. The first open of a process also
// makes what later ones share (the look-and-feel, the windows' images, the display connection):
// counter first_ms is that open, median_ms the median of all, worst_ms the longest; the mean
// (Time) includes the first. first_faults and median_faults count the process's page faults
// (first touches of new memory, each costly in a virtual machine) during the first and a
// typical open.
//
// Needs a display; without one the benchmark reports an error and measures nothing:
//   unset DISPLAY; . scripts/lib/virtual-display.sh
//   build/benchmarks/sorbel_host_benchmarks --benchmark_filter=EditorOpen\|EditorClose
// SORBEL_BENCH_VST3=<bundle> measures that bundle instead of this build's.

#include "host/DemoProgramme.h"
#include "host/EditorWindow.h"
#include "host/MessagePump.h"
#include "host/PluginLoader.h"
#include "host/RealtimePlayer.h"
#include "host/ViewSettings.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int giveUpMs = 20000;

// Each quarter of the editor holds text, edges and controls when drawn: many colours. A quarter
// the plug-in has not drawn yet reads back as the host's fill or the server's background.
bool everyQuarterDrawn (const juce::Image& picture)
{
    if (! picture.isValid())
        return false;
    const int w = picture.getWidth() / 2, h = picture.getHeight() / 2;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx)
        {
            std::set<juce::uint32> colours;
            for (int y = qy * h; y < (qy + 1) * h && colours.size() < 12; y += 4)
                for (int x = qx * w; x < (qx + 1) * w; x += 4)
                    colours.insert (picture.getPixelAt (x, y).getARGB());
            if (colours.size() < 12)
                return false;
        }
    return true;
}

// The spread of the iterations' times, as counters in milliseconds.
void reportSpread (benchmark::State& state, std::vector<double> seconds)
{
    if (seconds.empty())
        return;
    state.counters["first_ms"] = seconds.front() * 1000.0;
    std::sort (seconds.begin(), seconds.end());
    const auto n = seconds.size();
    const auto median = n % 2 == 1 ? seconds[n / 2] : 0.5 * (seconds[n / 2 - 1] + seconds[n / 2]);
    state.counters["median_ms"] = median * 1000.0;
    state.counters["worst_ms"] = seconds.back() * 1000.0;
}

struct PlayingPlugin
{
    explicit PlayingPlugin (benchmark::State& state)
    {
        if (! sorbel::host::hasDisplay())
        {
            state.SkipWithError ("needs a display (DISPLAY)");
            return;
        }
        juce::String error;
        const auto bundle = juce::SystemStats::getEnvironmentVariable ("SORBEL_BENCH_VST3", SORBEL_VST3_BUNDLE);
        plugin = sorbel::host::loadVst3 (sorbel::host::resolvePath (bundle).getFullPathName(), sampleRate, blockSize, error);
        if (plugin == nullptr)
        {
            state.SkipWithError (("SORBEL.vst3 did not load: " + error).toRawUTF8());
            return;
        }
        (void) sorbel::host::storeViewSettings (*plugin, { 1.0, 0, {}, {} });
        sorbel::host::EditorWindow::prepareSharedCapture();
        programme = sorbel::host::makeDemoProgramme (sampleRate, 6.0);
        plugin->setNonRealtime (false);
        plugin->prepareToPlay (sampleRate, blockSize);
        sorbel::host::pumpMessages (50);
        player = std::make_unique<sorbel::host::RealtimePlayer> (*plugin, programme, sampleRate, blockSize);
        player->start();
    }

    ~PlayingPlugin()
    {
        if (player != nullptr)
            player->stop();
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    bool ok() const { return player != nullptr; }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> programme;
    std::unique_ptr<sorbel::host::RealtimePlayer> player;
};

using Clock = std::chrono::steady_clock;

double pageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_minflt + usage.ru_majflt);
}

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Opens the editor and returns the seconds until its first complete picture (negative when none
// came in time).
double openUntilDrawn (juce::AudioPluginInstance& plugin, std::unique_ptr<sorbel::host::EditorWindow>& window)
{
    const auto start = Clock::now();
    window = std::make_unique<sorbel::host::EditorWindow> (plugin);
    if (! window->isOpen())
        return -1.0;
    while (secondsSince (start) * 1000.0 < giveUpMs)
    {
        sorbel::host::runMessageLoopFor (2);
        const auto picture = window->captureShared();
        const auto seen = secondsSince (start);
        if (everyQuarterDrawn (picture))
            return seen;
    }
    return -1.0;
}

void editorOpenToFirstCompletePaint (benchmark::State& state)
{
    PlayingPlugin playing (state);
    if (! playing.ok())
        return;
    sorbel::host::runMessageLoopFor (500);

    std::vector<double> times, faults;
    for (auto _ : state)
    {
        std::unique_ptr<sorbel::host::EditorWindow> window;
        const auto faultsBefore = pageFaults();
        const auto seconds = openUntilDrawn (*playing.plugin, window);
        faults.push_back (pageFaults() - faultsBefore);
        if (seconds < 0.0)
        {
            state.SkipWithError ("the editor did not open or was not drawn in time");
            return;
        }
        state.SetIterationTime (seconds);
        times.push_back (seconds);
        window.reset();
        sorbel::host::runMessageLoopFor (300);
    }
    reportSpread (state, times);
    if (! faults.empty())
    {
        state.counters["first_faults"] = faults.front();
        std::sort (faults.begin(), faults.end());
        state.counters["median_faults"] = faults[faults.size() / 2];
    }
}

void editorClose (benchmark::State& state)
{
    PlayingPlugin playing (state);
    if (! playing.ok())
        return;
    sorbel::host::runMessageLoopFor (500);

    std::vector<double> times;
    for (auto _ : state)
    {
        std::unique_ptr<sorbel::host::EditorWindow> window;
        if (openUntilDrawn (*playing.plugin, window) < 0.0)
        {
            state.SkipWithError ("the editor did not open or was not drawn in time");
            return;
        }
        sorbel::host::runMessageLoopFor (1000); // settled: timers, gauge and analyser threads running

        const auto start = Clock::now();
        window.reset();
        const auto seconds = secondsSince (start);
        state.SetIterationTime (seconds);
        times.push_back (seconds);
        sorbel::host::runMessageLoopFor (300);
    }
    reportSpread (state, times);
}

BENCHMARK (editorOpenToFirstCompletePaint)->Name ("EditorOpenToFirstCompletePaint")
    ->Iterations (8)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorClose)->Name ("EditorClose")
    ->Iterations (8)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
