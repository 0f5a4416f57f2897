#include "processor/ParameterIds.h"
#include "processor/StateArrivals.h"
#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "support/Signals.h"

#include <string>

// After a state restore, a preset, a slot recall or an undo step the host is told at once, with
// no audio running, the latency the new settings give: the de-esser's phase modes and HQ, the
// compressor's HQ, the EQ's model, HQ and steep bands included. The figure it is told must be the
// one a freshly prepared instance with that state runs (the sum of what its modules report for
// what they run after a block), it must not change when audio starts and the modules take the
// settings over, and an impulse must come out exactly that late.

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr int blockSize = 256;

struct Row
{
    std::string name;
    std::vector<Setting> settings;
};

juce::MemoryBlock stateOf (const std::vector<Setting>& settings)
{
    MasteringChainProcessor source;
    for (const auto& s : settings)
        setParameter (source, s.id, s.value);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

void runBlocks (MasteringChainProcessor& processor, int count)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < count; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

void prepare (MasteringChainProcessor& processor, double rate)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

// What the modules report for what they run right now, counted for the powered ones.
int latencyTheModulesRun (const MasteringChainProcessor& p)
{
    auto on = [&p] (const char* id) { return p.getRawValue (id) > 0.5f; };
    int total = 0;
    if (on (pid::eqPower))
        total += internals (p).eqStage().getLatencySamples();
    if (on (pid::compPower))
        total += internals (p).compressorStage().getLatencySamples();
    if (on (pid::satPower))
        total += internals (p).saturatorStage().getLatencySamples();
    if (on (pid::dePower))
        total += internals (p).deEsserUnit1().getLatencySamples() + internals (p).deEsserUnit2().getLatencySamples();
    if (on (pid::widePower))
        total += internals (p).wideStage().getLatencySamples();
    if (on (pid::limPower))
        total += static_cast<int> (p.getRawValue (pid::limMode)) == 3 ? internals (p).smoothLimiter().getLatencySamples()
                                                                       : internals (p).limiterCore().getLatencySamples();
    return total;
}

// The reference: an instance prepared with the state, after its first block.
int freshInstanceLatency (const juce::MemoryBlock& state, double rate)
{
    MasteringChainProcessor fresh;
    fresh.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    prepare (fresh, rate);
    runBlocks (fresh, 1);
    return latencyTheModulesRun (fresh);
}

// What the host was told: JUCE announces every latency change to the processor's listeners.
struct HostLatencyWatch : juce::AudioProcessorListener
{
    explicit HostLatencyWatch (juce::AudioProcessor& p) : processor (p), told (p.getLatencySamples())
    {
        processor.addListener (this);
    }
    ~HostLatencyWatch() override { processor.removeListener (this); }

    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
        {
            told = p->getLatencySamples();
            ++announcements;
        }
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    juce::AudioProcessor& processor;
    int told = 0;
    int announcements = 0;
};

// Once audio runs, the modules take the settings over and run what the host was told, and the
// host hears of no further change.
void expectAudioKeepsTheToldLatency (MasteringChainProcessor& processor, const HostLatencyWatch& host, int expected,
                                     const std::string& where)
{
    const auto announcementsBefore = host.announcements;
    runBlocks (processor, 8);
    pumpMessages (5);
    EXPECT_EQ (latencyTheModulesRun (processor), expected) << where;
    EXPECT_EQ (host.told, expected) << where;
    EXPECT_EQ (host.announcements, announcementsBefore) << where;
}

//==================================================================================================
const char* const phaseNames[] = { "MIN", "NAT", "LIN" };
const char* const modelNames[] = { "NATURAL", "DIGITAL", "AN SOFT", "AN EDGE", "LINEAR", "PARTIAL S1", "PARTIAL S2",
                                   "PARTIAL S3", "PARTIAL S1 L", "PARTIAL S2 L", "PARTIAL S3 L", "PARTIAL F", "PARTIAL F L" };

// Both de-esser units through every phase mode with HQ off and on.
std::vector<Row> deEsserRows()
{
    std::vector<Row> rows;
    for (int phase1 = 0; phase1 < 3; ++phase1)
        for (int hq1 = 0; hq1 < 2; ++hq1)
            for (int phase2 = 0; phase2 < 3; ++phase2)
                for (int hq2 = 0; hq2 < 2; ++hq2)
                    rows.push_back ({ std::string ("de-esser ") + phaseNames[phase1] + (hq1 ? " HQ" : "") + " / " + phaseNames[phase2]
                                          + (hq2 ? " HQ" : ""),
                                      { { pid::dePhase, (float) phase1 }, { pid::deHq, (float) hq1 },
                                        { pid::de2Phase, (float) phase2 }, { pid::de2Hq, (float) hq2 } } });
    // LIN adds nothing outside the peak modes (here SP ADAPT and HI SHELF).
    rows.push_back ({ "de-esser LIN HQ SP ADAPT / LIN HI SHELF",
                      { { pid::dePhase, 2.0f }, { pid::deHq, 1.0f }, { pid::deMode, 5.0f }, { pid::de2Phase, 2.0f }, { pid::de2Mode, 4.0f } } });
    return rows;
}

std::vector<Row> eqRows()
{
    std::vector<Row> rows;
    for (int model = 0; model < 13; ++model)
        for (int hq = 0; hq < 2; ++hq)
            rows.push_back ({ std::string ("EQ ") + modelNames[model] + (hq ? " HQ" : ""),
                              { { pid::eqModel, (float) model }, { pid::eqHq, (float) hq } } });
    rows.push_back ({ "EQ NATURAL with a PK24 band", { { pid::eqType[2], 4.0f } } });
    rows.push_back ({ "EQ DIGITAL with a switched-off LS48 band", { { pid::eqModel, 1.0f }, { pid::eqType[3], 11.0f }, { pid::eqEn[3], 0.0f } } });
    return rows;
}

const Row compressorHq { "compressor HQ", { { pid::compHq, 1.0f } } };
const Row combined { "EQ LINEAR HQ, compressor HQ, de-esser LIN HQ / MIN HQ, saturator FIR x8",
                     { { pid::eqModel, 4.0f }, { pid::eqHq, 1.0f }, { pid::compHq, 1.0f }, { pid::dePhase, 2.0f },
                       { pid::deHq, 1.0f }, { pid::de2Phase, 0.0f }, { pid::de2Hq, 1.0f }, { pid::satOs, 3.0f } } };
const Row combinedPartial { "EQ PARTIAL F L, compressor HQ, de-esser NAT HQ / LIN, limiter SMOOTH",
                            { { pid::eqModel, 12.0f }, { pid::compHq, 1.0f }, { pid::deHq, 1.0f }, { pid::de2Phase, 2.0f },
                              { pid::limMode, 3.0f } } };
// A switched-off unit and a bypassed compressor still delay by their latency, so they must take
// a phase or quality change too, with no processed signal to fade.
const Row switchedOff { "de-esser unit 2 off LIN HQ, compressor bypassed HQ",
                        { { pid::de2En, 0.0f }, { pid::de2Phase, 2.0f }, { pid::de2Hq, 1.0f }, { pid::compBypass, 1.0f },
                          { pid::compHq, 1.0f } } };
const Row switchedOffPlain { "de-esser unit 2 off, compressor bypassed", { { pid::de2En, 0.0f }, { pid::compBypass, 1.0f } } };
const Row defaults { "defaults", {} };

std::vector<Row> allRows()
{
    std::vector<Row> rows = deEsserRows();
    rows.push_back (compressorHq);
    rows.push_back (defaults);
    rows.push_back (compressorHq);
    for (auto& row : eqRows())
        rows.push_back (row);
    rows.push_back (combined);
    rows.push_back (defaults);
    rows.push_back (combinedPartial);
    rows.push_back (combined);
    rows.push_back (switchedOffPlain);
    rows.push_back (switchedOff);
    rows.push_back (switchedOffPlain);
    return rows;
}

//==================================================================================================
TEST (HostLatencyForState, ARestoredStateIsReportedAtOnceWithoutAudioAsAFreshInstanceRunsIt)
{
    // One instance takes every row in turn, as a session whose states are restored one after
    // the other while the transport stands still.
    for (const auto rate : { 48000.0, 44100.0, 96000.0 })
    {
        const auto rows = rate == 48000.0 ? allRows() : std::vector<Row> { deEsserRows()[35], compressorHq, combined, deEsserRows()[0],
                                                                           combinedPartial, eqRows()[9], switchedOffPlain, switchedOff, defaults };
        MasteringChainProcessor processor;
        HostLatencyWatch host (processor);
        prepare (processor, rate);
        runBlocks (processor, 2);

        for (const auto& row : rows)
        {
            const auto where = row.name + " at " + std::to_string ((int) rate) + " Hz";
            const auto state = stateOf (row.settings);
            const auto expected = freshInstanceLatency (state, rate);

            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            EXPECT_EQ (host.told, expected) << where;
            EXPECT_EQ (processor.getLatencySamples(), expected) << where;

            expectAudioKeepsTheToldLatency (processor, host, expected, where);
        }
    }
}

TEST (HostLatencyForState, PresetSlotRecallAndUndoReportTheNewLatencyAtOnceWithoutAudio)
{
    constexpr double rate = 48000.0;
    const std::vector<Row> rows { deEsserRows()[35], compressorHq, eqRows()[9], combined, combinedPartial, switchedOff };

    for (const auto& row : rows)
    {
        const auto start = startingDocument ({}, row.settings, defaultChainOrder);
        const auto target = stateOf (row.settings);
        const auto expectedBefore = freshInstanceLatency (start, rate);
        const auto expected = freshInstanceLatency (target, rate);
        ASSERT_NE (expected, expectedBefore) << row.name;

        for (const auto& arrival : arrivals)
        {
            const auto where = row.name + " by " + arrival.name;
            MasteringChainProcessor processor;
            HostLatencyWatch host (processor);
            processor.setStateInformation (start.getData(), static_cast<int> (start.getSize()));
            prepare (processor, rate);
            runBlocks (processor, 2);
            ASSERT_EQ (host.told, expectedBefore) << where;

            arrival.apply (processor, target);
            EXPECT_EQ (host.told, expected) << where;

            expectAudioKeepsTheToldLatency (processor, host, expected, where);
        }
    }
}

TEST (HostLatencyForState, AnImpulseComesOutExactlyAsLateAsTheHostWasToldAfterARestore)
{
    // Saturator, width and limiter off and the detectors' thresholds up, so the chain passes an
    // impulse unchanged, only late.
    const std::vector<Setting> quietChain { { pid::satPower, 0.0f }, { pid::widePower, 0.0f }, { pid::limPower, 0.0f },
                                            { pid::compThresh, 12.0f }, { pid::deThresh, 0.0f }, { pid::de2Thresh, 0.0f } };
    auto onQuietChain = [&quietChain] (std::vector<Setting> settings)
    {
        settings.insert (settings.end(), quietChain.begin(), quietChain.end());
        return settings;
    };

    const std::vector<Row> rows {
        { "de-esser LIN HQ / LIN HQ", onQuietChain ({ { pid::dePhase, 2.0f }, { pid::deHq, 1.0f }, { pid::de2Phase, 2.0f }, { pid::de2Hq, 1.0f } }) },
        { "compressor HQ", onQuietChain ({ { pid::compHq, 1.0f } }) },
        { "EQ LINEAR", onQuietChain ({ { pid::eqModel, 4.0f } }) },
        { "EQ LINEAR, compressor HQ, de-esser LIN / NAT HQ",
          onQuietChain ({ { pid::eqModel, 4.0f }, { pid::compHq, 1.0f }, { pid::dePhase, 2.0f }, { pid::de2Hq, 1.0f } }) },
    };

    for (const auto rate : { 48000.0, 44100.0 })
    {
        MasteringChainProcessor processor;
        HostLatencyWatch host (processor);
        prepare (processor, rate);
        runBlocks (processor, 2);

        for (const auto& row : rows)
        {
            const auto where = row.name + " at " + std::to_string ((int) rate) + " Hz";
            const auto state = stateOf (row.settings);
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            const auto told = host.told;
            ASSERT_GT (told, 0) << where;

            // Half a second for switch fades and dips to pass, then the impulse.
            runBlocks (processor, static_cast<int> (rate / 2) / blockSize);
            constexpr int position = 100;
            const auto input = makeImpulse (2, (told / blockSize + 4) * blockSize, position, 0.05f);
            const auto output = processInBlocks (processor, input, { blockSize });

            EXPECT_EQ (indexOfPeak (output, 0) - position, told) << where;
            EXPECT_EQ (indexOfPeak (output, 1) - position, told) << where;
            EXPECT_EQ (host.told, told) << where;
        }
    }
}
} // namespace
