#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/ProcessorInternals.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace sorbel;
using namespace sorbel::test;
using View = MasteringChainProcessor::AnalysisView;

constexpr double sampleRate = 48000.0;

// What each capture point holds in a stretch of the programme, as the test knows it from the
// block it fed (`in`) or the block it got back (`out`). The chain's output (before the width
// stage) is the input while every chain module is off and settled; it is the output while the
// width stage and the limiter are off and settled (the output stage at unity). The same for the
// image after the width stage and for the block as it leaves the output stage (the analyser's
// output stream, silent while the chain is off). A watched switch's dip changes the block after
// the captures: what the test got back then is not what they took, and is left out.
enum class Source { in, out, silent, unknown };

struct Stretch
{
    const char* name;
    int length;
    std::function<void (MasteringChainProcessor&)> change; // at the stretch's start
    Source chain, afterWidth, output;
    bool analyser, before, after; // which views are open during the stretch
};

// The capture points' signals for the whole programme, sample by sample, and the plain way the
// views take them: every block, each feed's history appended, a frame or snapshot published when
// its counter comes round while its view is open.
struct PlainModel
{
    std::vector<float> inL, inR, outL, outR;
    std::vector<Source> chain, afterWidth, output;
    std::vector<int> inputDelay, widthDelay; // per sample, the delay its block was taken at
    std::vector<bool> off;

    static constexpr float unknown = std::numeric_limits<float>::quiet_NaN();

    float pick (Source s, bool left, size_t t) const
    {
        if (s == Source::silent)
            return 0.0f;
        if (s == Source::unknown)
            return unknown;
        return s == Source::in ? (left ? inL : inR)[t] : (left ? outL : outR)[t];
    }

    static float mono (float l, float r) { return (0.0f + l + r) * 0.5f; }

    // Stream 1: the input's mono sum delayed by the chain's latency; stream 0: the output's.
    float analyserSample (int stream, long t) const
    {
        if (t < 0 || off[static_cast<size_t> (t)])
            return 0.0f;
        const auto at = static_cast<size_t> (t);
        if (stream == 0)
            return mono (pick (output[at], true, at), pick (output[at], false, at));
        const auto from = t - inputDelay[at];
        return from < 0 ? 0.0f : mono (inL[static_cast<size_t> (from)], inR[static_cast<size_t> (from)]);
    }

    // Before the width stage: the chain's output delayed by the stage's latency; after it: as it is.
    float imageSample (bool beforeWidth, bool left, long t) const
    {
        if (t < 0)
            return 0.0f;
        const auto at = static_cast<size_t> (t);
        if (! beforeWidth)
            return pick (afterWidth[at], left, at);
        const auto from = t - widthDelay[at];
        return from < 0 ? 0.0f : pick (chain[static_cast<size_t> (from)], left, static_cast<size_t> (from));
    }
};

TEST (AnalysisFeeds, ViewsOpenedAtAnyMomentShowWhatAPlainCaptureOfEveryBlockShows)
{
    // A long programme with the modules, the width stage, the latency and the chain's power
    // changing, and each view opened and closed at its own moments: every frame and snapshot a
    // view is given equals what the plain model publishes at that moment.
    const auto set = [] (const char* id, float value) { return [id, value] (MasteringChainProcessor& p) { setParameter (p, id, value); }; };
    const auto nothing = [] (MasteringChainProcessor&) {};
    const auto both = [] (std::function<void (MasteringChainProcessor&)> a, std::function<void (MasteringChainProcessor&)> b)
    { return [a, b] (MasteringChainProcessor& p) { a (p); b (p); }; };
    using S = Source;
    const std::vector<Stretch> programme {
        { "idle, all closed", 21000, nothing, S::in, S::in, S::in, false, false, false },
        { "idle, image before opens", 9000, nothing, S::in, S::in, S::in, false, true, false },
        { "compressor, all closed", 20000, both (set (pid::compPower, 1.0f), set (pid::compThresh, -40.0f)), S::out, S::out, S::out, false, false, false },
        { "compressor, analyser opens", 7000, nothing, S::out, S::out, S::out, true, false, false },
        { "compressor, analyser closes", 9000, nothing, S::out, S::out, S::out, false, false, false },
        { "compressor off, settling", 6000, set (pid::compPower, 0.0f), S::out, S::out, S::out, false, false, false },
        { "compressor off, after opens", 4000, nothing, S::out, S::out, S::out, false, false, true },
        { "idle, all closed a while", 40000, nothing, S::in, S::in, S::in, false, false, false },
        { "width on, closed", 12000, set (pid::widePower, 1.0f), S::in, S::out, S::out, false, false, false },
        { "width on, all open", 6000, nothing, S::in, S::out, S::out, true, true, true },
        { "width on, all closed", 15000, nothing, S::in, S::out, S::out, false, false, false },
        { "width off, settling", 9000, set (pid::widePower, 0.0f), S::in, S::out, S::out, false, true, false },
        { "limiter on (latency), closed", 20000, set (pid::limPower, 1.0f), S::in, S::in, S::out, false, false, false },
        { "limiter on, analyser and before open", 5000, nothing, S::in, S::in, S::out, true, true, false },
        { "limiter on, closed again", 12000, nothing, S::in, S::in, S::out, false, false, false },
        { "limiter off, settling", 9000, set (pid::limPower, 0.0f), S::in, S::in, S::out, false, false, true },
        { "EQ linear on (latency), closed", 20000, both (set (pid::eqModel, 4.0f), set (pid::eqPower, 1.0f)), S::out, S::out, S::out, false, false, false },
        { "EQ linear on, all open", 3000, nothing, S::out, S::out, S::out, true, true, true },
        { "EQ linear on, closed", 25000, nothing, S::out, S::out, S::out, false, false, false },
        { "EQ off, settling", 20000, set (pid::eqPower, 0.0f), S::out, S::out, S::out, false, false, false },
        { "idle, analyser opens", 5000, nothing, S::in, S::in, S::in, true, false, false },
        { "chain off, closed", 9000, set (pid::masterPower, 0.0f), S::in, S::in, S::silent, false, false, false },
        { "chain on, closed", 7000, set (pid::masterPower, 1.0f), S::in, S::in, S::in, false, false, false },
        { "idle, all open", 20000, nothing, S::in, S::in, S::in, true, true, true },
    };

    long total = 0;
    for (const auto& stretch : programme)
        total += stretch.length;

    PlainModel model;
    for (auto* v : { &model.inL, &model.inR, &model.outL, &model.outR })
        v->resize (static_cast<size_t> (total));
    juce::Random random (31);
    for (size_t t = 0; t < static_cast<size_t> (total); ++t)
    {
        // Noise with a slow swell, loud enough for the compressor and the limiter to act.
        const auto swell = 0.3f + 0.25f * std::sin (static_cast<float> (t) * 0.0007f);
        model.inL[t] = swell * (random.nextFloat() * 2.0f - 1.0f);
        model.inR[t] = swell * (random.nextFloat() * 2.0f - 1.0f);
    }

    MasteringChainProcessor processor;
    switchOffAllModules (processor);
    setParameter (processor, pid::dcCut, 0.0f);
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);

    const int sizes[] = { 512, 97, 256, 384, 31, 512, 200 };
    const auto hop = AnalyserFeed::hopFor (sampleRate);
    const auto period = ImageViewSnapshot::publishPeriodFor (sampleRate);
    int hopCounter = 0, periodCounter = 0, block = 0;
    std::array<long, 2> framesPublished {}, newestFrameEnd {};
    std::array<long, 2> imageNewestEnd { -1, -1 };
    std::array<long, 2> comparedFrames {};
    int comparedImages = 0;
    long comparedSamples = 0;
    bool chainChangedABlock = false, outputStageChangedABlock = false;
    juce::MidiBuffer midi;

    long t = 0;
    for (const auto& stretch : programme)
    {
        SCOPED_TRACE (stretch.name);
        stretch.change (processor);
        processor.setAnalysisViewOpen (View::analyser, stretch.analyser);
        processor.setAnalysisViewOpen (View::imageBeforeWidth, stretch.before);
        processor.setAnalysisViewOpen (View::imageAfterWidth, stretch.after);

        for (const auto stretchEnd = t + stretch.length; t < stretchEnd;)
        {
            const auto n = static_cast<int> (juce::jmin (static_cast<long> (sizes[block++ % 7]), stretchEnd - t));
            juce::AudioBuffer<float> buffer (2, n);
            buffer.copyFrom (0, 0, model.inL.data() + t, n);
            buffer.copyFrom (1, 0, model.inR.data() + t, n);
            auto dipping = internals (processor).switchDip().phase != 0;
            processor.processBlock (buffer, midi);
            // The delays the block was taken at; then a changed latency reaches the block driver.
            const auto inputDelay = internals (processor).toldLatency().load();
            const auto widthDelay = internals (processor).wideStage().getLatencySamples();
            processor.handleUpdateNowIfNeeded();
            dipping = dipping || internals (processor).switchDip().phase != 0;
            const auto taken = [dipping] (Source s) { return dipping && s == Source::out ? Source::unknown : s; };
            for (int i = 0; i < n; ++i)
            {
                const auto at = static_cast<size_t> (t + i);
                model.outL[at] = buffer.getSample (0, i);
                model.outR[at] = buffer.getSample (1, i);
                chainChangedABlock = chainChangedABlock || (stretch.chain == Source::out && model.outL[at] != model.inL[at]);
                outputStageChangedABlock = outputStageChangedABlock
                                           || (stretch.afterWidth == Source::in && stretch.output == Source::out && model.outL[at] != model.inL[at]);
            }
            model.chain.insert (model.chain.end(), static_cast<size_t> (n), taken (stretch.chain));
            model.afterWidth.insert (model.afterWidth.end(), static_cast<size_t> (n), taken (stretch.afterWidth));
            model.output.insert (model.output.end(), static_cast<size_t> (n), taken (stretch.output));
            model.inputDelay.insert (model.inputDelay.end(), static_cast<size_t> (n), inputDelay);
            model.widthDelay.insert (model.widthDelay.end(), static_cast<size_t> (n), widthDelay);
            model.off.insert (model.off.end(), static_cast<size_t> (n), stretch.output == Source::silent);

            // The plain publication: a frame at every hop, a snapshot at every period, while open
            // (a snapshot not while the chain is off).
            for (int i = 1; i <= n; ++i)
            {
                if (++hopCounter == hop)
                {
                    hopCounter = 0;
                    if (stretch.analyser)
                        for (size_t s = 0; s < 2; ++s)
                        {
                            ++framesPublished[s];
                            newestFrameEnd[s] = t + i;
                        }
                }
                if (++periodCounter == period)
                {
                    periodCounter = 0;
                    if (stretch.output != Source::silent)
                    {
                        if (stretch.before)
                            imageNewestEnd[0] = t + i;
                        if (stretch.after)
                            imageNewestEnd[1] = t + i;
                    }
                }
            }
            t += n;

            // Every view's newest frame or snapshot against the model's.
            if (stretch.analyser)
                for (int stream = 0; stream < 2; ++stream)
                {
                    const auto s = static_cast<size_t> (stream);
                    ASSERT_EQ (processor.getAnalyserFeed().getFrameCounter (stream), framesPublished[s]) << "at " << t;
                    if (framesPublished[s] == 0)
                        continue;
                    std::vector<float> frame (AnalyserFeed::frameLength);
                    ASSERT_EQ (processor.getAnalyserFeed().readNewestFrame (stream, frame.data()), framesPublished[s] - 1);
                    for (int k = 0; k < AnalyserFeed::frameLength; ++k)
                    {
                        const auto expected = model.analyserSample (stream, newestFrameEnd[s] - AnalyserFeed::frameLength + k);
                        if (std::isnan (expected))
                            continue;
                        ASSERT_EQ (frame[static_cast<size_t> (k)], expected)
                            << "stream " << stream << ", frame ending at " << newestFrameEnd[s] << ", sample " << k;
                        ++comparedSamples;
                    }
                    ++comparedFrames[s];
                }

            for (int image = 0; image < 2; ++image)
            {
                const auto end = imageNewestEnd[static_cast<size_t> (image)];
                if (end < 0 || ! (image == 0 ? stretch.before : stretch.after))
                    continue;
                std::vector<float> left (ImageViewSnapshot::length), right (ImageViewSnapshot::length);
                const auto& snapshot = image == 0 ? processor.getImageBeforeWidth() : processor.getImageAfterWidth();
                ASSERT_GE (snapshot.read (left.data(), right.data(), -1), 0);
                for (int k = 0; k < ImageViewSnapshot::length; ++k)
                {
                    const auto from = end - ImageViewSnapshot::length + k;
                    const auto expectedLeft = model.imageSample (image == 0, true, from);
                    if (std::isnan (expectedLeft))
                        continue;
                    ASSERT_EQ (left[static_cast<size_t> (k)], expectedLeft)
                        << (image == 0 ? "before" : "after") << ", snapshot ending at " << end << ", sample " << k;
                    ASSERT_EQ (right[static_cast<size_t> (k)], model.imageSample (image == 0, false, from))
                        << (image == 0 ? "before" : "after") << ", snapshot ending at " << end << ", sample " << k;
                    ++comparedSamples;
                }
                ++comparedImages;
            }
        }
    }

    EXPECT_TRUE (chainChangedABlock) << "the compressor and the EQ change the blocks they take";
    EXPECT_TRUE (outputStageChangedABlock) << "the limiter changes the blocks it takes";
    EXPECT_GT (comparedFrames[0], 100);
    EXPECT_GT (comparedImages, 100);
    RecordProperty ("comparedSamples", static_cast<int> (comparedSamples));
}
} // namespace
