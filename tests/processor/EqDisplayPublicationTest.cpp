// The EQ's display state crosses from the audio thread to the analyser's painters whole: a reader
// running beside blocks and prepares that change every band never sees a mix of two settings.

#include "processor/MasteringChainProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sorbel;

namespace
{
TEST (EqDisplayPublication, AReaderBesideTheWriterSeesOnlyWholeCopies)
{
    EqDisplayPublication publication;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 1; i <= 20000; ++i)
        {
            EqDisplay d;
            for (auto& band : d.model.bands)
                band.gainDb = static_cast<float> (i % 37) - 18.0f;
            d.model.lowCutFrequencyHz = static_cast<float> (i);
            d.signature = static_cast<std::uint64_t> (i);
            d.valid = true;
            publication.publish (d);
        }
        done = true;
    });

    int reads = 0, torn = 0;
    while (! done.load() || reads < 1000)
    {
        EqDisplay d;
        if (! publication.read (d))
            continue;
        ++reads;
        const auto i = static_cast<int> (d.signature);
        const auto gain = static_cast<float> (i % 37) - 18.0f;
        bool whole = d.valid && d.model.lowCutFrequencyHz == static_cast<float> (i);
        for (const auto& band : d.model.bands)
            whole = whole && band.gainDb == gain;
        torn += whole ? 0 : 1;
    }
    writer.join();
    EXPECT_GT (reads, 0);
    EXPECT_EQ (torn, 0);
}

TEST (EqDisplayPublication, TheAnalysersCopyFollowsBlocksAndPreparesWithoutEverMixingThem)
{
    // The audio thread sets all five band gains to one value before each block and prepares
    // again now and then; a painter reads the processor's copy all the while. Under the thread
    // sanitizer this also shows that no painter touches the EQ's own fields.
    MasteringChainProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    auto& state = processor.getValueTreeState();

    std::atomic<bool> done { false };
    std::atomic<int> mixed { 0 }, reads { 0 };
    std::thread painter ([&] {
        EqDisplay d;
        while (! done.load())
        {
            if (! processor.readEqDisplay (d))
                continue;
            ++reads;
            for (const auto& band : d.model.bands)
                if (band.gainDb != d.model.bands[0].gainDb)
                {
                    ++mixed;
                    break;
                }
            std::uint64_t s = 0;
            float db = 0.0f, f = 1000.0f;
            EqStage::computeResponseDb (d.model, &f, &db, 1, 48000.0, true, -1);
            s ^= static_cast<std::uint64_t> (db);
            juce::ignoreUnused (s);
        }
    });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 400; ++i)
    {
        const auto gain = static_cast<float> ((i % 13) - 6);
        for (int band = 0; band < 5; ++band)
        {
            auto* p = state.getParameter ("eq_gain" + juce::String (band));
            p->setValueNotifyingHost (p->convertTo0to1 (gain));
        }
        if (i % 50 == 25)
            processor.prepareToPlay (i % 100 == 25 ? 44100.0 : 48000.0, 256);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    done = true;
    painter.join();
    processor.releaseResources();

    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (mixed.load(), 0);
}
} // namespace
