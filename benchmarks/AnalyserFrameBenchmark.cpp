// What one analyser frame costs the thread that draws it: the analysis tick (one new frame on
// each stream), and the drawing at the editor's zoom 1.0 and 2.0 (the backdrop from its cache,
// then the traces of a spectrum with a tone over a noise floor, straight into the frame's pixels:
// the worker's opaque frame, or an image with alpha as the spectrum renderer's).

#include "BenchmarkSupport.h"

#include "dsp/fft/SorbelFftwFFT.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/MeterRecords.h"
#include "ui/analyser/AnalyserBackdrop.h"
#include "ui/analyser/AnalyserFeedReader.h"
#include "ui/analyser/AnalyserLevels.h"
#include "ui/analyser/AnalyserTraces.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/raster/DrawnRows.h"
#include "ui/raster/FrameDamage.h"

#include <cmath>

using namespace sorbel;

namespace
{
using sorbel::AnalyserLevels;

// Noise of the given largest size (0.1: music's level; 1e-10: what the chain's filters leave of
// silence, about -200 dBFS).
void pushNoise (AnalyserFeed& feed, int samples, juce::Random& random, float size = 0.1f)
{
    juce::AudioBuffer<float> buffer (2, 480);
    for (int done = 0; done < samples; done += 480)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 480; ++i)
                buffer.setSample (c, i, size * (2.0f * random.nextFloat() - 1.0f));
        feed.push (0, buffer, 480, 48000.0, false);
        feed.push (1, buffer, 480, 48000.0, false);
    }
}

// One measured tick, a function of its own so that an instruction count can be confined to the
// ticks of the timed loop: valgrind --tool=callgrind --toggle-collect='*measuredTick*'. The count
// divided by the counter ticks_in_process (every run of the rows in the process) is the cost of
// one tick.
int measuredTicks = 0;

[[gnu::noinline]] AnalyserLevels::TickResult measuredTick (AnalyserLevels& analysis, double t)
{
    ++measuredTicks;
    return analysis.tick (t, {});
}

// Ticks of the analysis fed noise of peak `size`, one hop of new frames a tick (the state's
// argument: the resolution).
void runAnalyserTicks (benchmark::State& state, float size)
{
    sorbel::registerFftEngine();
    AnalyserFeed feed;
    sorbel::AnalyserFeedReader reader (feed);
    AnalyserLevels analysis (reader);
    analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, static_cast<int> (state.range (0)));
    juce::Random random (3);
    pushNoise (feed, 40000, random, size);
    double t = 0.0;
    // The first tick takes the newest frames there are and makes the window.
    analysis.tick (t += 16.7, {});
    for (auto _ : state)
    {
        state.PauseTiming();
        pushNoise (feed, 480, random, size); // one hop: one new frame per stream
        state.ResumeTiming();
        benchmark::DoNotOptimize (measuredTick (analysis, t += 16.7));
    }
    state.counters["ticks_in_process"] = measuredTicks;
}

void analyserTick (benchmark::State& state) { runAnalyserTicks (state, 0.1f); }
BENCHMARK (analyserTick)->Name ("AnalyserTick")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The same tick while the host plays silence through the chain: every frame within 2^-26 of
// zero, so every bin reads the floor. Instruction counts as above.
void analyserTickInSilence (benchmark::State& state) { runAnalyserTicks (state, 1.0e-10f); }
BENCHMARK (analyserTickInSilence)->Name ("AnalyserTickInSilence")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The backdrop of an analyser of the given size at 48 kHz, with the tip line where the editor puts it.
sorbel::AnalyserBackdrop::Inputs backdropInputs (int width, int height)
{
    sorbel::AnalyserBackdrop::Inputs in;
    in.componentWidth = width;
    in.componentHeight = height;
    in.sampleRate = 48000.0;
    in.tipLine = { 420, 4, 300, 17 };
    return in;
}

// One trace set drawn, a function of its own so that an instruction count can be confined to it:
// valgrind --tool=callgrind --toggle-collect='*measuredTraceSet*'. Every set is drawn from the
// same spectra into buffers already grown, so the count divided by the counter
// trace_sets_in_process (every run of the rows in the process) is the cost of one set.
int measuredTraceSets = 0;

[[gnu::noinline]] void measuredTraceSet (sorbel::AnalyserTraces& painter, juce::Image& frame, float zoom,
                                         const sorbel::AnalyserTraces::Inputs& in, const std::vector<float>& wet,
                                         const std::vector<float>& dry)
{
    ++measuredTraceSets;
    painter.draw (frame, zoom, in, wet, dry, nullptr);
}

// Arg 0: the zoom x 10; Arg 1: 1 for the worker's opaque frame, 0 for an image with alpha.
void analyserDrawing (benchmark::State& state)
{
    const float zoom = static_cast<float> (state.range (0)) / 10.0f;
    const auto format = state.range (1) != 0 ? juce::Image::RGB : juce::Image::ARGB;
    constexpr int width = 876, height = 420; // the analyser's size in the editor at zoom 1.0
    juce::Image frame (format, static_cast<int> (width * zoom), static_cast<int> (height * zoom), false);

    std::vector<float> primary (8192), secondary (8192);
    juce::Random random (5);
    for (int k = 0; k < 8192; ++k)
    {
        primary[static_cast<size_t> (k)] = -70.0f + 10.0f * random.nextFloat() - 4.0f * std::log2 (1.0f + k / 100.0f);
        secondary[static_cast<size_t> (k)] = primary[static_cast<size_t> (k)] - 3.0f;
    }
    primary[170] = -10.0f;

    sorbel::AnalyserBackdrop backdrop;
    const auto backdropIn = backdropInputs (width, height);

    sorbel::AnalyserTraces painter;
    sorbel::AnalyserTraces::Inputs traceIn;
    traceIn.plot = sorbel::plotBounds (width, height);
    traceIn.sampleRate = 48000.0;

    const auto drawFrame = [&] (bool measured) {
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (zoom));
        // As the worker draws its frame: the backdrop copied in when it can be.
        if (! backdrop.copyInto (g, frame, backdropIn))
            backdrop.draw (g, backdropIn);
        if (measured)
            measuredTraceSet (painter, frame, zoom, traceIn, primary, secondary);
        else
            painter.draw (frame, zoom, traceIn, primary, secondary, nullptr);
    };
    // The first frame grows the painter's buffers.
    drawFrame (false);
    for (auto _ : state)
        drawFrame (true);
    state.counters["redraws"] = backdrop.backgroundRedraws + backdrop.gridRedraws;
    state.counters["trace_sets_in_process"] = measuredTraceSets;
}
BENCHMARK (analyserDrawing)->Name ("AnalyserDrawing")->Args ({ 10, 0 })->Args ({ 20, 0 })->Args ({ 10, 1 })->Args ({ 20, 1 })
    ->Unit (benchmark::kMillisecond);

// The hover peak line (drawn while the pointer is over the analyser) over a trace set, at zoom
// 1.0 into the worker's opaque frame: the peak unchanged from frame to frame (Arg 0: a peak held
// while no new peak arrives) or raised in one bin every frame (Arg 1). Instruction counts:
// valgrind --tool=callgrind --toggle-collect='*measuredHoverLine*', divided by the counter
// hover_lines_in_process.
int measuredHoverLines = 0;

[[gnu::noinline]] void measuredHoverLine (sorbel::AnalyserTraces& painter, juce::Image& frame,
                                          const sorbel::AnalyserTraces::Inputs& in, const std::vector<float>& peak)
{
    ++measuredHoverLines;
    painter.drawHoverPeak (frame, 1.0f, in, &peak);
}

void analyserHoverLine (benchmark::State& state)
{
    const bool peakMoves = state.range (0) != 0;
    constexpr int width = 876, height = 420;
    juce::Image frame (juce::Image::RGB, width, height, true);
    std::vector<float> primary (8192), secondary (8192), peak (8192);
    juce::Random random (5);
    for (size_t k = 0; k < primary.size(); ++k)
    {
        primary[k] = -70.0f + 10.0f * random.nextFloat() - 4.0f * std::log2 (1.0f + static_cast<float> (k) / 100.0f);
        secondary[k] = primary[k] - 3.0f;
        peak[k] = primary[k] + 6.0f;
    }
    sorbel::AnalyserTraces painter;
    sorbel::AnalyserTraces::Inputs in;
    in.plot = sorbel::plotBounds (width, height);
    in.sampleRate = 48000.0;
    size_t bin = 100;
    // The first frame builds the line.
    painter.drawSpectra (frame, 1.0f, in, primary, secondary, &peak);
    painter.drawHoverPeak (frame, 1.0f, in, &peak);
    for (auto _ : state)
    {
        if (peakMoves)
        {
            peak[bin] += 0.5f;
            bin = bin % 4000 + 1;
        }
        painter.drawSpectra (frame, 1.0f, in, primary, secondary, &peak);
        measuredHoverLine (painter, frame, in, peak);
    }
    state.counters["hover_lines_in_process"] = measuredHoverLines;
}
BENCHMARK (analyserHoverLine)->Name ("AnalyserHoverLine")->ArgName ("peak_moves")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The frame the worker hands to the message thread at zoom 1.0: a new image each frame (Arg 0)
// against one image drawn over again (Arg 1), with the cached backdrop drawn into it (the first
// touch of a new image's pages is part of its cost).
void analyserFrameImage (benchmark::State& state)
{
    constexpr int width = 876, height = 420;
    const bool reuse = state.range (0) != 0;
    sorbel::AnalyserBackdrop backdrop;
    const auto backdropIn = backdropInputs (width, height);
    juce::Image frame (juce::Image::ARGB, width, height, false);

    for (auto _ : state)
    {
        if (! reuse)
            frame = juce::Image (juce::Image::ARGB, width, height, false);
        juce::Graphics g (frame);
        backdrop.draw (g, backdropIn);
    }
}
BENCHMARK (analyserFrameImage)->Name ("AnalyserFrameImage")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
// What the hand-over of a finished worker frame costs the worker: finding where it differs from
// the frame before it (the message thread then repaints only there). Two frames of the analyser
// at the zoom (Arg 0 x 10) whose traces differ, as from one frame to the next while music plays,
// compared only in the rows either one's traces drew (Arg 1 = 1, as the worker compares two frames
// over one kept start), or whole (0: a frame whose rows are not known).
void analyserFrameDamage (benchmark::State& state)
{
    const float zoom = static_cast<float> (state.range (0)) / 10.0f;
    const bool rowsKnown = state.range (1) != 0;
    constexpr int width = 876, height = 420;
    const int w = static_cast<int> (width * zoom), h = static_cast<int> (height * zoom);
    sorbel::AnalyserBackdrop backdrop;
    const auto backdropIn = backdropInputs (width, height);
    sorbel::AnalyserTraces painter;
    sorbel::AnalyserTraces::Inputs traceIn;
    traceIn.plot = sorbel::plotBounds (width, height);
    traceIn.sampleRate = 48000.0;

    juce::Image frames[2] = { { juce::Image::RGB, w, h, false }, { juce::Image::RGB, w, h, false } };
    sorbel::DrawnRows drawn[2], span;
    juce::Random random (5);
    for (int f = 0; f < 2; ++f)
    {
        auto& frame = frames[f];
        std::vector<float> primary (8192), secondary (8192);
        for (int k = 0; k < 8192; ++k)
        {
            primary[static_cast<size_t> (k)] = -70.0f + 10.0f * random.nextFloat() - 4.0f * std::log2 (1.0f + k / 100.0f);
            secondary[static_cast<size_t> (k)] = primary[static_cast<size_t> (k)] - 3.0f;
        }
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (zoom));
        if (! backdrop.copyInto (g, frame, backdropIn))
            backdrop.draw (g, backdropIn);
        drawn[f].begin (w, h);
        painter.drawSpectra (frame, zoom, traceIn, primary, secondary, nullptr, &drawn[f]);
    }
    span.setToSpanOf (drawn[0], drawn[1]);

    sorbel::FrameDamage damage;
    juce::RectangleList<int> area;
    for (auto _ : state)
    {
        area.clear();
        sorbel::FrameDamage::addInComponentUnits (area, damage.between (frames[0], frames[1], rowsKnown ? &span : nullptr), zoom);
        benchmark::DoNotOptimize (area.getNumRectangles());
    }
    double share = 0.0;
    for (const auto& r : area)
        share += static_cast<double> (r.getWidth()) * r.getHeight() / (width * height);
    state.counters["damaged"] = share;
    state.counters["rows_read"] = rowsKnown ? span.share() : 1.0;
}
BENCHMARK (analyserFrameDamage)->Name ("AnalyserFrameDamage")->ArgNames ({ "zoom", "rows_known" })->Args ({ 10, 1 })->Args ({ 20, 1 })
    ->Args ({ 10, 0 })->Args ({ 20, 0 })->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
// One measured frame, a function of its own so that an instruction count can be confined to the
// frames of the timed loop: valgrind --tool=callgrind --toggle-collect='*measuredWorkerFrame*'.
// The count divided by the counter frames_in_process (every run of the row in the process, the
// runs the library makes to size the last one too) is the cost of one frame.
int measuredFrames = 0;

[[gnu::noinline]] bool measuredWorkerFrame (FFTMeterComponent& analyser, float zoom)
{
    ++measuredFrames;
    return analyser.drawWorkerFrame (zoom);
}

// The worker's whole frame as the analyser draws it (FFTMeterComponent::renderFrame: the frame's
// start, the traces of noise fed to the analyser, the overlays over them, the hand-over) at
// the editor's zoom (Arg 0 x 10), with both de-esser units and the compressor's band showing.
// Arg 1 = 1: the de-esser reduces by an amount that moves every frame, so its units' glow changes
// from frame to frame; 0: its reduction holds still (the compressor's reading moves instead, which
// no overlay shows here, so that each frame is drawn all the same).
void analyserFrameGlow (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const float zoom = static_cast<float> (state.range (0)) / 10.0f;
    const bool glowMoves = state.range (1) != 0;
    MasteringChainProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    const auto set = [&processor] (const char* id, float value) {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    for (const auto& [id, value] : { std::pair { "comp_band_en", 1.0f }, { "comp_lc", 200.0f }, { "comp_hc", 2000.0f },
                                     { "de_bypass", 0.0f }, { "de_power", 1.0f }, { "de_en", 1.0f }, { "de2_en", 1.0f },
                                     { "de_freq", 7000.0f }, { "de2_mode", 4.0f } })
        set (id, value);
    {
        FFTMeterComponent analyser (processor, processor.getValueTreeState());
        analyser.setSize (876, 420);
        analyser.finishSettingsRestore();
        auto& meters = processor.getMeters().output;
        juce::AudioBuffer<float> noise (2, 256);
        juce::Random random (9);
        int frame = 0;
        const auto next = [&] {
            // A frame's worth of noise for both of the analyser's streams, as the chain hands it on.
            for (int b = 0; b < 3; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        noise.setSample (c, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
                processor.getAnalyserFeed().push (0, noise, 256, 48000.0, false);
                processor.getAnalyserFeed().push (1, noise, 256, 48000.0, false);
            }
            ++frame;
            const auto moving = -6.0f - 5.0f * std::sin (static_cast<float> (frame) * 0.3f);
            meters.deEsser1Status = glowMoves ? moving : -6.0f;
            meters.deEsser2Status = glowMoves ? moving * 0.5f : -3.0f;
            meters.compressorStatus = moving;
        };
        // The first frames fill the backdrop's and the overlays' caches.
        for (int i = 0; i < 3; ++i)
        {
            next();
            analyser.drawWorkerFrame (zoom);
        }
        for (auto _ : state)
        {
            state.PauseTiming();
            next();
            state.ResumeTiming();
            benchmark::DoNotOptimize (measuredWorkerFrame (analyser, zoom));
        }
        state.counters["whole_starts"] = analyser.getUnderLayerRebuilds();
        // The share of the last frame's pixels that the next frame drawn into its image puts back.
        state.counters["start_rows_share"] = analyser.getFrameStartDamage().frontShare();
        // Rows of strips a frame found as the fills make them and left as they were, a frame.
        state.counters["rows_left_held"] = static_cast<double> (analyser.getFrameStartDamage().getRowsLeftHeld()) / measuredFrames;
        state.counters["frames_in_process"] = measuredFrames;
    }
    processor.releaseResources();
    processor.stopMainQueueProbe();
}
BENCHMARK (analyserFrameGlow)->Name ("AnalyserFrameGlow")->ArgNames ({ "zoom", "glow_moves" })->Args ({ 10, 1 })->Args ({ 20, 1 })
    ->Args ({ 10, 0 })->Args ({ 20, 0 })->Unit (benchmark::kMillisecond);
} // namespace
