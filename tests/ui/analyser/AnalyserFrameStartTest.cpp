// The worker's frame starts as its kept start put back only in the rows the frame last drawn into
// its image said it drew. Twin analysers of one processor draw the same frames, one putting back
// only those rows, the other copying the whole start every time; their frames must be the same
// to the byte, frame after frame: traces moving with noise, the de-esser's glow moving under
// them, frozen traces with the glow moving, an EQ curve laid over them, a new view, another skin,
// a new size and a new zoom. Every frame whose drawing steps all said where they drew must be its
// start outside those rows, pixel for pixel (what the hand-over's comparison relies on). The
// partial one also leaves as they are the rows under both fills that the image's last frame left
// as the same fills make them.

#include "processor/MasteringChainProcessor.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/analyser/FrameStartDamage.h"
#include "ui/style/ThemeColours.h"

#include "ui/analyser/AnalyserFrameProbe.h"
#include "ui/panels/PanelTestSupport.h"
#include "ui/style/UiTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace sorbel;

namespace
{
using sorbel::FrameStartDamage;
using sorbel::test::hasDisplay;
using sorbel::test::setReal;

// The first pixel outside the rows said drawn (per strip of 32 columns, [first, end)) where the
// frame is not its start, or an empty text.
juce::String firstUnsaidChange (const juce::Image& start, const juce::Image& frame, const std::vector<int>& first,
                                const std::vector<int>& end)
{
    if (start.getBounds() != frame.getBounds() || start.getFormat() != frame.getFormat())
        return "a start of another size or format";
    const juce::Image::BitmapData da (start, juce::Image::BitmapData::readOnly), db (frame, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
        {
            const auto s = static_cast<size_t> (x / 32);
            if (s < first.size() && y >= first[s] && y < end[s])
                continue;
            if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), static_cast<size_t> (da.pixelStride)) != 0)
                return "(" + juce::String (x) + ", " + juce::String (y) + ")";
        }
    return {};
}

juce::String firstDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return "frames of different sizes or formats";
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
            if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), static_cast<size_t> (da.pixelStride)) != 0)
                return "first difference at (" + juce::String (x) + ", " + juce::String (y) + ")";
    return {};
}

double fixedOverlayClock() { return 1000.0; }

// Three blocks of 256 samples of noise of peak `level` (0.3: about -10 dBFS), pushed into both of
// the analyser's feeds.
void pushNoise (MasteringChainProcessor& processor, juce::AudioBuffer<float>& noise, juce::Random& random, float level = 0.3f)
{
    for (int b = 0; b < 3; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                noise.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
        processor.getAnalyserFeed().push (0, noise, 256, 48000.0, false);
        processor.getAnalyserFeed().push (1, noise, 256, 48000.0, false);
    }
}

TEST (AnalyserFrameStart, FramesPuttingBackOnlyTheirRowsAreTheFramesCopyingTheWholeStart)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    struct Restore
    {
        ~Restore() { sorbel::test::paintOnThisThreadIn (0); }
    } restore;

    MasteringChainProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    const auto set = [&processor] (const char* id, float v) { setReal (processor, id, v); };
    for (const auto& [id, value] : { std::pair { "comp_band_en", 1.0f }, { "comp_lc", 200.0f }, { "comp_hc", 2000.0f },
                                     { "de_bypass", 0.0f }, { "de_power", 1.0f }, { "de_en", 1.0f }, { "de2_en", 1.0f },
                                     { "de_freq", 7000.0f }, { "de2_mode", 4.0f }, { "de2_freq", 1500.0f } })
        set (id, value);
    const auto block = [&processor] {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    };
    block();

    {
        // Both before any noise, so that both read every frame of it.
        FFTMeterComponent partial (processor, processor.getValueTreeState()), whole (processor, processor.getValueTreeState());
        for (auto* m : { &partial, &whole })
        {
            m->setSize (876, 420);
            m->finishSettingsRestore();
            m->setOverlayClock (fixedOverlayClock);
        }

        auto& meters = processor.getMeters().output;
        juce::AudioBuffer<float> noise (2, 256);
        juce::Random random (7);
        float zoom = 1.0f;
        int frame = 0;
        const auto push = [&] (float level) { pushNoise (processor, noise, random, level); };
        const auto both = [&] (const std::function<void (FFTMeterComponent&)>& change) {
            change (partial);
            change (whole);
        };

        struct Step
        {
            const char* what;
            int frames;
            std::function<void()> change; // before the step's first frame
            bool glowMoves;
        };
        const Step steps[] = {
            { "noise", 6, [] {}, false },
            { "louder noise", 3, [&] { push (0.8f); }, false },
            { "the glow moving", 4, [] {}, true },
            { "frozen traces, the glow moving", 4, [&] { both ([] (auto& m) { m.setSourceMode (3); }); }, true },
            { "live again", 3, [&] { both ([] (auto& m) { m.setSourceMode (0); }); }, false },
            { "an EQ curve over them",
              4,
              [&] {
                  set ("eq_en2", 1.0f);
                  set ("eq_freq2", 1000.0f);
                  set ("eq_gain2", 9.0f);
                  block();
              },
              true },
            { "a new view", 3, [&] { both ([] (auto& m) { m.dbOffset = 12.0f; }); }, false },
            { "another skin", 3, [&] { sorbel::test::paintOnThisThreadIn (3); }, true },
            { "a new size", 3, [&] { both ([] (auto& m) { m.setSize (700, 360); }); }, false },
            { "a new zoom", 3, [&] { zoom = 2.0f; }, true },
            { "quiet", 3, [] {}, false },
            { "the first size at zoom 1.5", 3, [&] {
                  zoom = 1.5f;
                  both ([] (auto& m) { m.setSize (876, 420); });
              },
              true },
        };

        int frames = 0, framesSaid = 0;
        for (const auto& step : steps)
        {
            step.change();
            for (int i = 0; i < step.frames; ++i, ++frame)
            {
                SCOPED_TRACE (juce::String (step.what) + ", frame " + juce::String (i));
                push (std::strcmp (step.what, "quiet") == 0 ? 0.001f : 0.2f);
                meters.compressorStatus = -1.0f - static_cast<float> (frame % 5);
                if (step.glowMoves)
                {
                    meters.deEsser1Status = -6.0f - 5.0f * std::sin (static_cast<float> (frame) * 0.7f);
                    meters.deEsser2Status = -2.0f - 4.0f * std::cos (static_cast<float> (frame) * 0.4f);
                }
                // Ticks more than 100 ms apart step both analysers' ballistics alike.
                juce::Thread::sleep (105);
                ASSERT_TRUE (partial.drawWorkerFrame (zoom));
                if (const auto& said = partial.getFrameStartDamage(); said.isFrontKnown())
                {
                    const auto unsaid = firstUnsaidChange (AnalyserFrameProbe::keptStart (partial), partial.getHandedOverFrame(),
                                                           said.frontFirstRows(), said.frontEndRows());
                    EXPECT_TRUE (unsaid.isEmpty()) << "changed outside the rows said: " << unsaid;
                    ++framesSaid;
                }
                AnalyserFrameProbe::forgetFrameStartRows (whole);
                ASSERT_TRUE (whole.drawWorkerFrame (zoom));
                const auto difference = firstDifference (partial.getHandedOverFrame(), whole.getHandedOverFrame());
                ASSERT_TRUE (difference.isEmpty()) << difference;
                ++frames;
            }
        }
        // Most frames put back only their rows: a start kept anew, a new image (each new size
        // or zoom brings two) or a view not yet compared copy it whole.
        const auto& damage = partial.getFrameStartDamage();
        EXPECT_LT (damage.getWholeRestores(), frames / 2);
        EXPECT_GT (framesSaid, frames / 2);
        EXPECT_GT (partial.getGlowRedraws(), 4);
        // Frames started as a copy left rows under both fills as the image held them; the
        // frames copying the whole start never do.
        EXPECT_GT (damage.getRowsLeftHeld(), 0);
        EXPECT_EQ (whole.getFrameStartDamage().getRowsLeftHeld(), 0);
    }
    processor.releaseResources();
    processor.stopMainQueueProbe();
}
// A frame is drawn only when what it shows changed; the frame left on screen once the spectra
// come to rest must then show them as they rest, as a frame drawn anew from nothing kept shows
// them (not the spectra of the frame before it).
TEST (AnalyserFrameStart, TheFrameLeftOnScreenShowsTheSpectraAsTheyRest)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    MasteringChainProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    {
        FFTMeterComponent analyser (processor, processor.getValueTreeState());
        analyser.setSize (876, 420);
        analyser.finishSettingsRestore();
        analyser.setOverlayClock (fixedOverlayClock);

        juce::AudioBuffer<float> noise (2, 256);
        juce::Random random (11);
        for (int frame = 0; frame < 4; ++frame)
        {
            pushNoise (processor, noise, random);
            juce::Thread::sleep (105);
            ASSERT_TRUE (analyser.drawWorkerFrame (1.0f));
        }
        // No more audio: the ballistics bring the spectra to rest within a few ticks, and then
        // no frame is drawn.
        int drawn = 0, skipped = 0;
        for (int tick = 0; tick < 60 && skipped < 3; ++tick)
        {
            juce::Thread::sleep (105);
            if (analyser.drawWorkerFrame (1.0f))
            {
                ++drawn;
                skipped = 0;
            }
            else
                ++skipped;
        }
        ASSERT_EQ (skipped, 3) << "the spectra never came to rest";
        EXPECT_GT (drawn, 0);
        const auto onScreen = analyser.getHandedOverFrame().createCopy();

        analyser.forgetKeptFrameStart();
        juce::Thread::sleep (105);
        ASSERT_TRUE (analyser.drawWorkerFrame (1.0f));
        const auto difference = firstDifference (onScreen, analyser.getHandedOverFrame());
        EXPECT_TRUE (difference.isEmpty()) << difference;
    }
    processor.releaseResources();
    processor.stopMainQueueProbe();
}

// At rest the levels are neither copied nor compared again while nothing changes them. A change
// of the view, the mode or the tilt there draws a frame that shows the resting spectra as a twin
// analyser shows them that copies its levels anew for the frame (nothing kept from the frames
// before it), change after change.
TEST (AnalyserFrameStart, AFrameDrawnAtRestForANewViewShowsTheRestingSpectra)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    MasteringChainProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    {
        FFTMeterComponent kept (processor, processor.getValueTreeState()), fresh (processor, processor.getValueTreeState());
        for (auto* m : { &kept, &fresh })
        {
            m->setSize (876, 420);
            m->finishSettingsRestore();
            m->setOverlayClock (fixedOverlayClock);
        }
        const auto both = [&] (const std::function<void (FFTMeterComponent&)>& change) {
            change (kept);
            change (fresh);
        };
        // One tick of both (more than 100 ms after the last, so that their ballistics step
        // alike): whether the kept one drew, and that the fresh one, made to copy its levels and
        // draw, shows what the kept one shows.
        const auto tick = [&] (const char* what) {
            juce::Thread::sleep (105);
            const bool drew = kept.drawWorkerFrame (1.0f);
            fresh.forgetKeptFrameStart();
            EXPECT_TRUE (fresh.drawWorkerFrame (1.0f)) << what;
            const auto difference = firstDifference (kept.getHandedOverFrame(), fresh.getHandedOverFrame());
            EXPECT_TRUE (difference.isEmpty()) << what << ": " << difference;
            return drew;
        };
        const auto toRest = [&] (const char* what) {
            int skipped = 0;
            for (int i = 0; i < 60 && skipped < 3; ++i)
                skipped = tick (what) ? 0 : skipped + 1;
            return skipped == 3;
        };

        juce::AudioBuffer<float> noise (2, 256);
        juce::Random random (13);
        for (int frame = 0; frame < 4; ++frame)
        {
            pushNoise (processor, noise, random);
            tick ("noise");
        }

        struct Change
        {
            const char* what;
            std::function<void (FFTMeterComponent&)> apply;
        };
        const Change changes[] = {
            { "a new view", [] (FFTMeterComponent& m) { m.dbOffset = 9.0f; } },
            { "the wet trace alone", [] (FFTMeterComponent& m) { m.setSourceMode (2); } },
            { "a tilt", [] (FFTMeterComponent& m) { m.setTilt (3); } },
            { "all traces again", [] (FFTMeterComponent& m) { m.setSourceMode (0); } },
        };
        ASSERT_TRUE (toRest ("coming to rest")) << "the spectra never came to rest";
        for (const auto& change : changes)
        {
            both (change.apply);
            EXPECT_TRUE (tick (change.what)) << change.what << " drew no frame";
            ASSERT_TRUE (toRest (change.what)) << change.what;
        }
    }
    processor.releaseResources();
    processor.stopMainQueueProbe();
}
} // namespace
