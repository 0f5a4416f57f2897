// One NaN or infinity fed straight into a stage (so no guard in front of the chain can hide it)
// must never come out, and must not change what the stage does afterwards: every stateful module
// and mode is run twice on the same noise, once with a bad sample and once with 0 in its place.

#include "dsp/compressor/CompressorStage.h"
#include "dsp/deesser/DeEsserStage.h"
#include "dsp/eq/EqStage.h"
#include "dsp/limiter/LimiterCore.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "dsp/saturator/SaturatorStage.h"
#include "dsp/width/WideStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int badIndex = 1000;          // inside the second block
constexpr int renderLength = 40 * blockSize;

// A stage of any kind behind one call; the factory configures and prepares a fresh one.
struct AnyStage
{
    virtual ~AnyStage() = default;
    virtual void process (juce::AudioBuffer<float>& block) = 0;
    // Makes the stage's own memory non-finite, as an internal overflow would; false when the
    // stage has no such memory that a test can reach.
    virtual bool poisonMemory() { return false; }
};

template <typename Module>
struct StageOf : AnyStage
{
    std::unique_ptr<Module> module = std::make_unique<Module>();
    std::function<void (Module&)> poison;
    void process (juce::AudioBuffer<float>& block) override { module->process (block); }
    bool poisonMemory() override
    {
        if (! poison)
            return false;
        poison (*module);
        return true;
    }
};

struct Row
{
    std::string name;
    std::function<std::unique_ptr<AnyStage>()> make;
};

template <typename Module>
std::unique_ptr<AnyStage> stage (std::function<void (Module&)> configure, std::function<void (Module&)> poison = {})
{
    auto s = std::make_unique<StageOf<Module>>();
    configure (*s->module);
    s->poison = std::move (poison);
    return s;
}

const juce::dsp::ProcessSpec setup { rate, (juce::uint32) blockSize, 2 };

// Every model of the EQ, with boosts and a cut so that each of its filters holds signal.
std::vector<Row> eqRows()
{
    static const char* const models[] { "NATURAL", "DIGITAL", "AN SOFT", "AN EDGE", "LINEAR", "PARTIAL S1",
                                        "PARTIAL S2", "PARTIAL S3", "PARTIAL S1 L", "PARTIAL S2 L",
                                        "PARTIAL S3 L", "PARTIAL F", "PARTIAL F L" };
    std::vector<Row> rows;
    for (int model = 0; model < EqStage::numModels; ++model)
        for (bool hq : { false, true })
        {
            if (hq && model > 3)
                continue;  // HQ only changes the IIR models
            rows.push_back ({ std::string ("EQ ") + models[model] + (hq ? " HQ" : ""),
                              [model, hq] {
                                  return stage<EqStage> ([model, hq] (EqStage& eq) {
                                      eq.model = eq.pendingModel = model;
                                      eq.hqActive = eq.hqPending = hq;
                                      eq.prepare (setup);
                                      eq.setBand (0, 90.0f, 6.0f, 0.7f, true, 0);
                                      eq.setBand (1, 300.0f, -4.0f, 1.0f, true, 0);
                                      eq.setBand (2, 2000.0f, 5.0f, 2.0f, true, 4);  // PK24: a steep band
                                      eq.setBand (3, 6000.0f, 3.0f, 0.7f, true, 1);
                                      eq.setBandWeight (4, 0.5f, true);
                                      eq.setBand (4, 12000.0f, 4.0f, 0.7f, true, 0);
                                      eq.setCutFilter (true, 30.0f, 24, true);
                                  });
                              } });
        }
    return rows;
}

std::vector<Row> compressorRows()
{
    std::vector<Row> rows;
    for (bool hq : { false, true })
        rows.push_back ({ hq ? "compressor HQ" : "compressor", [hq] {
                              return stage<CompressorStage> ([hq] (CompressorStage& c) {
                                  c.thresholdDb = -30.0f;
                                  c.ratio = 4.0f;
                                  c.requestedQuality = hq;
                                  c.prepare (setup);
                              });
                          } });
    return rows;
}

// Sag above 0 with every "sat_os" choice: Off, FIR x2 .. x8, IIR x4 and x8.
std::vector<Row> saturatorRows()
{
    struct Os { const char* name; int exponent; bool fir; };
    const Os choices[] { { "off", 0, true }, { "FIR x2", 1, true }, { "FIR x4", 2, true }, { "FIR x8", 3, true },
                         { "IIR x4", 2, false }, { "IIR x8", 3, false } };
    std::vector<Row> rows;
    for (const auto& os : choices)
        rows.push_back ({ std::string ("saturator sag, oversampling ") + os.name, [os] {
                              return stage<SaturatorStage> ([os] (SaturatorStage& s) {
                                  s.sag = 0.8f;
                                  s.drive = 4.0f;
                                  s.mix = 1.0f;
                                  s.punch = 0.5f;
                                  s.tilt = 0.3f;
                                  s.oversamplingExponent = os.exponent;
                                  s.oversamplingFir = os.fir;
                                  s.bandLowHz = 100.0f;
                                  s.bandHighHz = 10000.0f;
                                  s.prepare (setup);
                              });
                          } });
    return rows;
}

// Every phase mode and unit mode, linked (one envelope for both channels) and unlinked.
std::vector<Row> deEsserRows()
{
    static const char* const modes[] { "PEAK", "PEAK 24", "PEAK 48", "PEAK 96", "HI SHELF", "SP ADAPT",
                                       "PEAK 12", "PEAK 128", "LO SHELF" };
    static const char* const phases[] { "MIN", "NAT", "LIN" };
    std::vector<Row> rows;
    for (int phase = 0; phase < 3; ++phase)
        for (int mode = 0; mode < 9; ++mode)
            for (bool link : { true, false })
            {
                if (! link && mode != 0)
                    continue;
                rows.push_back ({ std::string ("de-esser ") + phases[phase] + " " + modes[mode] + (link ? "" : " unlinked"),
                                  [phase, mode, link] {
                                      return stage<DeEsserStage> (
                                          [phase, mode, link] (DeEsserStage& d) {
                                              d.mode = mode;
                                              d.phase = phase;
                                              d.frequencyHz = 5000.0f;
                                              d.thresholdDb = -40.0f;
                                              d.ratio = 4.0f;
                                              d.maxReductionGain = 1.0e-3f;
                                              d.link = link;
                                              d.prepare (setup);
                                          },
                                          [] (DeEsserStage& d) {
                                              d.linkedEnvelope = std::numeric_limits<float>::quiet_NaN();
                                              d.channelEnvelope.fill (std::numeric_limits<float>::infinity());
                                              d.bandEnvelope.fill (std::numeric_limits<float>::quiet_NaN());
                                          });
                                  } });
            }
    return rows;
}

std::vector<Row> widthRows()
{
    static const char* const monoModes[] { "MONO FADE", "DYNAMIC", "ELLIPTIC", "TRANS" };
    std::vector<Row> rows;
    for (bool sync : { true, false })
        for (int monoMode = 0; monoMode < 4; ++monoMode)
            rows.push_back ({ std::string ("width ") + monoModes[monoMode] + (sync ? "" : ", framework convolution"),
                              [sync, monoMode] {
                                  return stage<WideStage> (
                                      [sync, monoMode] (WideStage& w) {
                                          w.amount = 1.6f;
                                          w.monoAmount = 0.7f;
                                          w.monoMode = monoMode;
                                          w.monoSafeOn = true;
                                          w.monoBandHighHz = 300.0f;
                                          w.syncConvolution = sync;
                                          w.prepare (setup);
                                      },
                                      [] (WideStage& w) {
                                          w.energyGain = std::numeric_limits<float>::quiet_NaN();
                                          w.monoSafeGain = std::numeric_limits<float>::infinity();
                                      });
                              } });
    for (int partial = 1; partial <= 5; ++partial)
        rows.push_back ({ "width partial widener mode " + std::to_string (partial), [partial] {
                              return stage<WideStage> ([partial] (WideStage& w) {
                                  w.amount = 1.4f;
                                  w.partialMode = partial;
                                  w.partialAmount = 0.8f;
                                  w.partialWidener.mode = partial;
                                  w.partialWidener.analyserIndex = partial <= 3 ? partial - 1 : 0;
                                  w.partialWidener.amount = 0.8f;
                                  w.prepare (setup);
                              });
                          } });
    return rows;
}

std::vector<Row> limiterRows()
{
    static const char* const modes[] { "-", "STANDARD", "PRESSURE", "SMOOTH", "CLEAN" };
    std::vector<Row> rows;
    for (int mode : { 1, 2, 4 })
        for (int os : { 0, 2 })
            rows.push_back ({ std::string ("limiter core ") + modes[mode] + (os > 0 ? " x4 detection" : ""),
                              [mode, os] {
                                  return stage<LimiterCore> ([mode, os] (LimiterCore& l) {
                                      l.mode = mode;
                                      l.inputGain = 4.0f;
                                      l.oversamplingExponent = os;
                                      l.prepare (setup);
                                  });
                              } });
    rows.push_back ({ "limiter smooth engine", [] {
                          return stage<SmoothLimiterEngine> (
                              [] (SmoothLimiterEngine& e) {
                                  e.engineInputGain = 4.0f;
                                  e.prepare (setup);
                              },
                              [] (SmoothLimiterEngine& e) { e.peakEnvelope = std::numeric_limits<float>::quiet_NaN(); });
                      } });
    return rows;
}

std::vector<Row> allRows()
{
    std::vector<Row> rows;
    for (auto part : { eqRows(), compressorRows(), saturatorRows(), deEsserRows(), widthRows(), limiterRows() })
        rows.insert (rows.end(), part.begin(), part.end());
    return rows;
}

// Runs input through a fresh stage in blocks; before block `poisonAt` (if >= 0) poisons its memory.
juce::AudioBuffer<float> render (AnyStage& s, const juce::AudioBuffer<float>& input, int poisonAt = -1)
{
    juce::AudioBuffer<float> output (input);
    for (int offset = 0, index = 0; offset < output.getNumSamples(); offset += blockSize, ++index)
    {
        if (index == poisonAt)
            s.poisonMemory();
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), offset,
                                        juce::jmin (blockSize, output.getNumSamples() - offset));
        s.process (block);
    }
    return output;
}

// First sample index at which a and b differ (NaN differs from everything), or -1.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    for (int i = from; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (! (a.getSample (c, i) == b.getSample (c, i)))
                return i;
    return -1;
}

int firstNonFinite (const juce::AudioBuffer<float>& a)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (! std::isfinite (a.getSample (c, i)))
                return i;
    return -1;
}

// Every stage reads the bad sample as 0 where it enters, so no row needs time to recover: the
// bound after the block that held it is 0 samples for every row, and the renders must be equal
// bit for bit from there on (the filters, envelopes, delay lines and oversamplers alike).
TEST (NonFiniteRecovery, ABadInputSampleNeverComesOutAndChangesNothingAfterItsBlock)
{
    const auto noise = makeNoise (2, renderLength, 77u, 0.5f);
    auto silenced = noise;
    silenced.setSample (0, badIndex, 0.0f);

    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    const int firstBlockAfter = (badIndex / blockSize + 1) * blockSize;

    for (const auto& row : allRows())
    {
        auto reference = row.make();
        const auto expected = render (*reference, silenced);
        ASSERT_EQ (firstNonFinite (expected), -1) << row.name;

        for (const auto bad : badValues)
        {
            auto input = noise;
            input.setSample (0, badIndex, bad);
            auto s = row.make();
            const auto output = render (*s, input);

            EXPECT_EQ (firstNonFinite (output), -1) << row.name << ", bad sample " << bad;
            EXPECT_EQ (firstDifference (output, expected, firstBlockAfter), -1)
                << row.name << ", bad sample " << bad;
        }
    }
}

// A stage can also make a non-finite value itself; where a test can reach that memory, it is
// poisoned directly: the output stays finite and the stage is back to its normal output within
// its own memory. The bound is the stage's slowest memory: the de-esser's envelope release, the
// width stage's gain followers, the smooth engine's peak envelope, each well inside 0.5 s.
TEST (NonFiniteRecovery, AStageWhoseOwnMemoryTurnsNonFiniteRecoversByItself)
{
    const auto noise = makeNoise (2, 2 * 48000, 78u, 0.5f);
    constexpr int poisonBlock = 8;
    constexpr int recoveredFrom = 48000;  // samples
    constexpr float closeEnough = 1.0e-3f;
    int poisoned = 0;

    for (const auto& row : allRows())
    {
        auto reference = row.make();
        const auto expected = render (*reference, noise);

        auto s = row.make();
        if (! s->poisonMemory())
            continue;
        s = row.make();
        const auto output = render (*s, noise, poisonBlock);
        ++poisoned;

        EXPECT_EQ (firstNonFinite (output), -1) << row.name;
        EXPECT_LE (maxDifference (output, expected, recoveredFrom), closeEnough) << row.name;
    }
    EXPECT_GT (poisoned, 0);
}
} // namespace
