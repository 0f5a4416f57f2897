// How long a user waits for the editor, as a host opens and closes it: the built SORBEL.vst3
// through JUCE's VST3 hosting, the demo programme playing in real time (RealtimePlayer), the
// editor opened in a window of the host at zoom 1.0.
//   EditorOpenToFirstCompletePaint - from the host's createEditorIfNeeded to the first picture of
//       the window (read back from the X server) in which every quarter of the editor is drawn
//   EditorClose                    - from the host's close of the window to the editor deleted
//   EditorZoomToCompletePicture    - from the Return that picks "150 %" in the editor's zoom menu
//       (opened with a click on the zoom button, walked with the arrow keys, as a user does at
//       100 %) to the first picture of the window at the new size that shows the editor as it
//       stands once settled at 150 %; counter back_median_ms is the same for the way back to "100 %"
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
// "Settled" for the zoom figure: a picture taken after the window has been still for a while.
// Its tiles that stayed the same over pictures a quarter second apart through more than a turn of
// the programme (the header, the panels' knobs and captions; not the meters, readouts and the
// analyser's curve, which move with the programme) are the ones a complete picture must match;
// the references come from an editor opened before the timed one, so the timed editor's first
// zoom is a first zoom as a user meets it. Pictures a second apart saw the programme at only six
// moments of its turn: tiles its spectrum reaches at other moments counted as still, and a zoom
// that landed on such a moment waited for the music to leave them (up to a few hundred
// milliseconds, the same for every zoom of a run on a quiet machine, whose timings repeat).
// SORBEL_BENCH_TRACE=1 prints, per zoom, how many of those tiles each picture read still missed,
// and writes the last picture and the reference to /tmp/sorbel-zoom-*.png when none matched.
//
// Needs a display; without one the benchmark reports an error and measures nothing. The zoom
// figure needs one large enough for 150 % (the editor never grows past the screen):
//   unset DISPLAY; SORBEL_SCREEN=2560x1600x24 . scripts/lib/virtual-display.sh
//   build/benchmarks/sorbel_host_benchmarks --benchmark_filter=EditorOpen\|EditorClose\|EditorZoom
// SORBEL_BENCH_VST3=<bundle> measures that bundle instead of this build's.

#include "host/DemoProgramme.h"
#include "host/EditorWindow.h"
#include "host/MessagePump.h"
#include "host/PluginLoader.h"
#include "host/RealtimePlayer.h"
#include "host/ViewSettings.h"

#include "BundlePath.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/keysym.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

using namespace sorbel;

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
        const auto bundle = juce::SystemStats::getEnvironmentVariable ("SORBEL_BENCH_VST3", builtBundlePath());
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

//==================================================================================================
// The zoom figure.
constexpr int tileSize = 24;
constexpr int designWidth = 1320, designHeight = 832;
const juce::Point<int> zoomButton { 1283, 21 }; // the header's zoom button, at zoom 1.0

juce::Point<int> editorSizeAt (double scale)
{
    return { juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale) };
}

bool sameTile (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> tile)
{
    const juce::Image::BitmapData da (a, tile.getX(), tile.getY(), tile.getWidth(), tile.getHeight());
    const juce::Image::BitmapData db (b, tile.getX(), tile.getY(), tile.getWidth(), tile.getHeight());
    if (da.pixelFormat != db.pixelFormat)
        return false;
    const auto rowBytes = static_cast<size_t> (tile.getWidth() * da.pixelStride);
    for (int y = 0; y < tile.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), rowBytes) != 0)
            return false;
    return true;
}

std::vector<juce::Rectangle<int>> tilesOf (const juce::Image& picture)
{
    std::vector<juce::Rectangle<int>> tiles;
    for (int y = 0; y + tileSize <= picture.getHeight(); y += tileSize)
        for (int x = 0; x + tileSize <= picture.getWidth(); x += tileSize)
            tiles.push_back ({ x, y, tileSize, tileSize });
    return tiles;
}

// The editor as it stands settled at one zoom, and the tiles of it that hold still.
struct SettledPicture
{
    juce::Image picture;
    std::vector<juce::Rectangle<int>> steadyTiles;

    // At the settled size, drawn in every quarter, and the steady tiles as settled (allowing one
    // in a hundred, which a control's hover or a slow readout may have changed since).
    bool isShownBy (const juce::Image& shot) const
    {
        if (! shot.isValid() || shot.getBounds() != picture.getBounds() || ! everyQuarterDrawn (shot))
            return false;
        size_t differing = 0;
        const size_t allowed = steadyTiles.size() / 100;
        for (const auto& tile : steadyTiles)
            if (! sameTile (shot, picture, tile) && ++differing > allowed)
                return false;
        return true;
    }

    // For SORBEL_BENCH_TRACE: how far a picture is from this one, and where the rest lies.
    void traceProgress (const juce::Image& shot, double seconds) const
    {
        if (shot.getBounds() != picture.getBounds())
        {
            std::fprintf (stderr, "  %7.1f ms  %dx%d\n", seconds * 1000.0, shot.getWidth(), shot.getHeight());
            return;
        }
        juce::RectangleList<int> differing;
        for (const auto& tile : steadyTiles)
            if (! sameTile (shot, picture, tile))
                differing.addWithoutMerging (tile);
        std::fprintf (stderr, "  %7.1f ms  %d tiles differ within %s\n", seconds * 1000.0, differing.getNumRectangles(),
                      differing.getBounds().toString().toRawUTF8());
    }

    // For SORBEL_BENCH_TRACE: what kept a picture from counting as this one.
    void explainMismatch (const juce::Image& shot) const
    {
        std::fprintf (stderr, "picture %dx%d, settled %dx%d\n", shot.getWidth(), shot.getHeight(), picture.getWidth(), picture.getHeight());
        if (shot.getBounds() != picture.getBounds())
            return;
        for (const auto& tile : steadyTiles)
            if (! sameTile (shot, picture, tile))
                std::fprintf (stderr, "  tile at %d,%d differs\n", tile.getX(), tile.getY());
        for (const auto& [image, name] : { std::pair { shot, "shot" }, std::pair { picture, "settled" } })
        {
            juce::FileOutputStream out (juce::File ("/tmp/sorbel-zoom-" + juce::String (name) + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
};

bool waitForSize (sorbel::host::EditorWindow& window, juce::Point<int> size)
{
    for (int waited = 0; waited < giveUpMs; waited += 20)
    {
        const auto shot = window.captureShared();
        if (shot.isValid() && shot.getWidth() == size.x && shot.getHeight() == size.y && everyQuarterDrawn (shot))
            return true;
        sorbel::host::runMessageLoopFor (20);
    }
    return false;
}

// Pictures a quarter second apart over more than one turn of the looping programme (6 s), once
// the window has been still for a second and a half.
std::optional<SettledPicture> settledPicture (sorbel::host::EditorWindow& window, juce::Point<int> size)
{
    constexpr int spacingMs = 250, pictures = 28;
    if (! waitForSize (window, size))
        return std::nullopt;
    sorbel::host::runMessageLoopFor (1500);
    SettledPicture settled { window.captureShared().createCopy(), {} };
    if (settled.picture.getBounds() != juce::Rectangle<int> (size.x, size.y))
        return std::nullopt;
    settled.steadyTiles = tilesOf (settled.picture);
    for (int i = 1; i < pictures; ++i)
    {
        sorbel::host::runMessageLoopFor (spacingMs);
        const auto shot = window.captureShared();
        if (shot.getBounds() != settled.picture.getBounds())
            return std::nullopt;
        auto& steady = settled.steadyTiles;
        steady.erase (std::remove_if (steady.begin(), steady.end(), [&] (const auto& tile) { return ! sameTile (settled.picture, shot, tile); }),
                      steady.end());
    }
    return settled;
}

// Picks an item of the zoom menu as a user does: a click on the zoom button (at the editor's
// current scale), the menu's items walked down with the arrow keys. The Return that chooses is
// left to the caller, who times what follows it.
bool openZoomMenuAt (sorbel::host::EditorWindow& window, double scale, int downPresses)
{
    const auto shown = sorbel::host::EditorWindow::shownTopLevelWindows();
    if (! window.click ((zoomButton.toDouble() * scale).roundToInt()))
        return false;
    if (! sorbel::host::EditorWindow::waitForMoreTopLevelWindows (shown, giveUpMs))
        return false;
    sorbel::host::runMessageLoopFor (300); // the menu takes the keys once it has the focus
    for (int i = 0; i < downPresses; ++i)
        if (! window.pressKey (XK_Down))
            return false;
    return true;
}

// SORBEL_BENCH_TRACE=1 prints each timed zoom's span on the monotonic clock, as a profile taken
// with `perf record -k CLOCK_MONOTONIC` can be cut to it (perf report --time START,END).
const bool traceWindows = juce::SystemStats::getEnvironmentVariable ("SORBEL_BENCH_TRACE", {}) == "1";

// The zoom menu's items from the top: 80 %, 100 %, 120 %, 150 % ...
constexpr int downTo100 = 2, downTo150 = 4;

// Chooses the zoom and returns the seconds from the Return to the first picture that shows the
// settled editor at it (negative when none came in time).
double zoomUntilShown (sorbel::host::EditorWindow& window, double fromScale, int downPresses, const SettledPicture& target)
{
    if (! openZoomMenuAt (window, fromScale, downPresses))
        return -1.0;
    const auto start = Clock::now();
    if (! window.pressKey (XK_Return, 0))
        return -1.0;
    while (secondsSince (start) * 1000.0 < giveUpMs)
    {
        sorbel::host::runMessageLoopFor (2);
        const auto shot = window.captureShared();
        const auto seen = secondsSince (start);
        if (traceWindows)
            target.traceProgress (shot, seen);
        if (target.isShownBy (shot))
        {
            if (traceWindows)
                std::fprintf (stderr, "zoom window %.6f,%.6f\n", std::chrono::duration<double> (start.time_since_epoch()).count(),
                              std::chrono::duration<double> (start.time_since_epoch()).count() + seen);
            return seen;
        }
    }
    if (traceWindows)
        target.explainMismatch (window.captureShared());
    return -1.0;
}

void editorZoomToCompletePicture (benchmark::State& state)
{
    PlayingPlugin playing (state);
    if (! playing.ok())
        return;
    sorbel::host::runMessageLoopFor (500);

    const auto small = editorSizeAt (1.0), large = editorSizeAt (1.5);
    std::optional<SettledPicture> at100, at150;
    {
        std::unique_ptr<sorbel::host::EditorWindow> window;
        if (openUntilDrawn (*playing.plugin, window) < 0.0)
        {
            state.SkipWithError ("the editor did not open or was not drawn in time");
            return;
        }
        if (window->captureShared().getWidth() != small.x)
        {
            state.SkipWithError ("the editor did not open at 100 %");
            return;
        }
        const bool zoomed = openZoomMenuAt (*window, 1.0, downTo150) && window->pressKey (XK_Return);
        at150 = zoomed ? settledPicture (*window, large) : std::nullopt;
        const bool back = at150 && openZoomMenuAt (*window, 1.5, downTo100) && window->pressKey (XK_Return);
        at100 = back ? settledPicture (*window, small) : std::nullopt;
        if (! at150 || ! at100)
        {
            state.SkipWithError ("the editor did not take 150 % and back (is the screen large enough?)");
            return;
        }
        window.reset();
        sorbel::host::runMessageLoopFor (300);
    }
    state.counters["steady_tiles_150"] = static_cast<double> (at150->steadyTiles.size());

    std::unique_ptr<sorbel::host::EditorWindow> window;
    if (openUntilDrawn (*playing.plugin, window) < 0.0 || ! settledPicture (*window, small))
    {
        state.SkipWithError ("the editor did not open again");
        return;
    }

    std::vector<double> times, backTimes;
    for (auto _ : state)
    {
        const auto seconds = zoomUntilShown (*window, 1.0, downTo150, *at150);
        if (seconds < 0.0)
        {
            state.SkipWithError ("the editor did not show its settled picture at 150 % in time");
            return;
        }
        state.SetIterationTime (seconds);
        times.push_back (seconds);
        sorbel::host::runMessageLoopFor (1000);

        const auto back = zoomUntilShown (*window, 1.5, downTo100, *at100);
        if (back < 0.0)
        {
            state.SkipWithError ("the editor did not show its settled picture at 100 % in time");
            return;
        }
        backTimes.push_back (back);
        sorbel::host::runMessageLoopFor (1000);
    }
    reportSpread (state, times);
    if (! backTimes.empty())
    {
        std::sort (backTimes.begin(), backTimes.end());
        state.counters["back_median_ms"] = backTimes[backTimes.size() / 2] * 1000.0;
    }
}

BENCHMARK (editorOpenToFirstCompletePaint)->Name ("EditorOpenToFirstCompletePaint")
    ->Iterations (8)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorClose)->Name ("EditorClose")
    ->Iterations (8)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorZoomToCompletePicture)->Name ("EditorZoomToCompletePicture")
    ->Iterations (6)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
