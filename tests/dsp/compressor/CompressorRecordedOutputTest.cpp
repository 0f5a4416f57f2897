// The compressor's output in every character and every optional path held to what it was when
// it was recorded (before its arithmetic was reorganised for speed): within one millionth of the
// recording's peak per sample, and the energy of every block to match. Record anew only for a
// deliberate change of sound: SORBEL_RECORD_OUTPUT=<folder> writes CompressorRecordedOutput.inc.
//
// The hot cases (flex, detect, development and a high character amount: the harmonic stage at
// full drive) may differ by five millionths: the recording's harmonic stage divided differences
// of float antiderivatives by steps down to 1e-4, which left up to 6.9e-5 of the peak of noise
// in its output against the exact stage (CompressorStageTest holds today's stage within 3.5e-6
// of a double model); mending that moved these cases by up to 4.3e-6 of their peak, and the
// gain path's inline level conversions (two ulps from the library's) by up to 1.4e-6 more.
//
// A second table holds the settings around the characters, recorded later (before the per-sample
// core was reorganised again): unlinked and partly linked detection, a mono stream, block sizes
// that change from block to block, mix and make-up, flex alone, the power switch's ramps, a
// narrow range, and the settings the peer benchmarks run. Its bound is one millionth everywhere.
//
// A third recording, sparse (every 509th sample and two sums per channel over every sample),
// made from the core as it was before the colouring moved into the gain path's serial loop, holds
// every case of both tables to one millionth of it: a reorganised core that changes last bits is
// held to the sound it replaces, not to the older recordings' wider margins.
//
// All three tables are checked with the per-sample core in either of its encodings (AVX where the
// processor has it, and SSE2), which must also agree bit for bit.

#include "dsp/compressor/CompressorStage.h"
#include "support/RecordedOutput.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using Encoding = CompressorStage::CoreEncoding;

// What a block runs with the encodings up to `widest` allowed (the wider ones only where the
// processor has them; otherwise the widest below that it has).
const char* encodingName (Encoding widest)
{
    switch (widest)
    {
        case Encoding::sse2: return "SSE2 encoding";
        case Encoding::avx: return "AVX encoding where the processor has it";
        case Encoding::avx512: return "AVX-512 allowed (the AVX encoding where the processor has it)";
    }
    return "";
}

constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 12288;
constexpr double allowed = 1.0e-6;
constexpr double allowedHot = 5.0e-6;

// Loud and quiet stretches of noise over a bass tone and a bright one, different per channel, so
// that the detector attacks, releases, links and sees both ends of the spectrum.
juce::AudioBuffer<float> programme()
{
    juce::AudioBuffer<float> x (2, length);
    NoiseSource noise (4711u);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto t = static_cast<double> (i) / fs;
            const auto loud = ((i / 1500 + c) % 3) != 0 ? 1.0f : 0.08f;
            const auto tones = 0.35 * std::sin (2.0 * juce::MathConstants<double>::pi * (90.0 + 20.0 * c) * t)
                             + 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * 5200.0 * t);
            x.setSample (c, i, loud * (noise.next (0.45f) + static_cast<float> (tones)));
        }
    return x;
}

struct Case
{
    std::string name;
    std::function<void (CompressorStage&)> set;
};

void hot (CompressorStage& s)
{
    s.thresholdDb = -30.0f;
    s.ratio = 6.0f;
    s.kneeDb = 12.0f;
    s.attackMs = 3.0f;
    s.releaseMs = 60.0f;
    s.flex = 0.6f;
    s.detect = 0.3f;
    s.development = 0.8f;
    s.characterAmount = 0.9f;
    s.stereoLink = 0.5f;
    s.mix = 0.8f;
    s.makeupGain = 1.6f;
    s.rangeDb = 12.0f;
}

std::vector<Case> cases()
{
    static const char* names[] = { "VCA", "BUS", "OPTO", "DIODE", "FET", "NEUTRAL", "PWM", "VARI-MU" };
    std::vector<Case> list;
    for (int c = 0; c < 8; ++c)
    {
        list.push_back ({ std::string (names[c]) + " defaults", [c] (CompressorStage& s) { s.character = c; } });
        list.push_back ({ std::string (names[c]) + " hot", [c] (CompressorStage& s) { s.character = c; hot (s); } });
        list.push_back ({ std::string (names[c]) + " amount 0 ratio 20", [c] (CompressorStage& s)
                          { s.character = c; s.characterAmount = 0.0f; s.ratio = 20.0f; s.kneeDb = 0.0f; s.development = 1.0f; } });
    }
    list.push_back ({ "BUS quality", [] (CompressorStage& s) { s.character = 1; s.requestedQuality = true; } });
    list.push_back ({ "VARI-MU hot quality", [] (CompressorStage& s) { s.character = 7; hot (s); s.requestedQuality = true; } });
    list.push_back ({ "DIODE band one-pole", [] (CompressorStage& s)
                      { s.character = 3; s.bandLowHz = 200.0f; s.bandHighHz = 3000.0f; s.bandSlope = 6; } });
    list.push_back ({ "FET band 48", [] (CompressorStage& s)
                      { s.character = 4; hot (s); s.bandLowHz = 120.0f; s.bandHighHz = 6000.0f; s.bandSlope = 48; } });
    list.push_back ({ "OPTO band 36 low edge only", [] (CompressorStage& s)
                      { s.character = 2; s.bandLowHz = 400.0f; s.bandHighHz = 20000.0f; s.bandSlope = 36; } });
    list.push_back ({ "PWM band high edge only", [] (CompressorStage& s)
                      { s.character = 6; s.bandLowHz = 20.0f; s.bandHighHz = 2500.0f; s.bandSlope = 12; } });
    list.push_back ({ "VCA key 24", [] (CompressorStage& s)
                      { s.character = 0; s.keyHighPassHz = 150.0f; s.keyLowPassHz = 8000.0f; s.keySlope = 24; } });
    list.push_back ({ "BUS key 18 hot", [] (CompressorStage& s)
                      { s.character = 1; hot (s); s.keyHighPassHz = 300.0f; s.keyLowPassHz = 12000.0f; s.keySlope = 18; } });
    for (int mode = 0; mode < 3; ++mode)
        list.push_back ({ "OPTO hot listen " + std::to_string (mode), [mode] (CompressorStage& s)
                          { s.character = 2; hot (s); s.listen = true; s.listenMode = mode; s.keyHighPassHz = 200.0f; } });
    return list;
}

// The output and, while listening, the solo signal after it (as further channels).
juce::AudioBuffer<float> render (const Case& c, Encoding encoding)
{
    CompressorStage stage;
    stage.setWidestEncoding (encoding);
    c.set (stage);
    stage.prepare ({ fs, blockSize, 2 });

    auto output = programme();
    juce::AudioBuffer<float> solo (2, length);
    solo.clear();
    for (int offset = 0; offset < length; offset += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - offset);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, offset, n);
        stage.process (block);
        if (stage.listen && stage.listenValid)
            for (int ch = 0; ch < 2; ++ch)
                solo.copyFrom (ch, offset, stage.listenBuffer, ch, 0, n);
    }

    return stage.listen ? withChannelsAfter (output, solo) : output;
}

const std::vector<RecordedCase> recorded {
#include "CompressorRecordedOutput.inc"
};

// Around the characters: what a case sets, how many channels it runs, the block sizes it cycles
// through, and a change it makes between blocks (block index, stage).
struct ModeCase
{
    std::string name;
    std::function<void (CompressorStage&)> set;
    int channels = 2;
    std::vector<int> blockSizes { blockSize };
    std::function<void (int, CompressorStage&)> between = [] (int, CompressorStage&) {};
};

std::vector<ModeCase> modeCases()
{
    const std::vector<int> changing { 1, 37, 512, 200, 3, 511, 64 };
    return {
        { "BUS at the peer benchmarks' settings", [] (CompressorStage& s)
          { s.character = 1; s.keyHighPassHz = 5.0f; s.keyLowPassHz = 48000.0f; s.bandLowHz = 5.0f; s.bandHighHz = 48000.0f; } },
        { "VCA unlinked", [] (CompressorStage& s) { s.character = 0; s.stereoLink = 0.0f; } },
        { "DIODE hot unlinked", [] (CompressorStage& s) { s.character = 3; hot (s); s.stereoLink = 0.0f; } },
        { "VARI-MU detect 1 link 0.25", [] (CompressorStage& s) { s.character = 7; s.detect = 1.0f; s.stereoLink = 0.25f; } },
        { "BUS mono", [] (CompressorStage& s) { s.character = 1; }, 1 },
        { "FET hot mono", [] (CompressorStage& s) { s.character = 4; hot (s); }, 1 },
        { "OPTO hot mono listen 0", [] (CompressorStage& s)
          { s.character = 2; hot (s); s.listen = true; s.listenMode = 0; }, 1 },
        { "DIODE changing blocks", [] (CompressorStage& s) { s.character = 3; }, 2, changing },
        { "PWM hot changing blocks", [] (CompressorStage& s) { s.character = 6; hot (s); }, 2, changing },
        { "BUS quality changing blocks", [] (CompressorStage& s) { s.character = 1; s.requestedQuality = true; }, 2, changing },
        { "VCA mix 0.3 make-up 2", [] (CompressorStage& s) { s.character = 0; s.mix = 0.3f; s.makeupGain = 2.0f; } },
        { "NEUTRAL flex 1", [] (CompressorStage& s) { s.character = 5; s.flex = 1.0f; s.ratio = 8.0f; } },
        { "FET range 1 knee 0", [] (CompressorStage& s) { s.character = 4; s.rangeDb = 1.0f; s.kneeDb = 0.0f; s.ratio = 10.0f; } },
        { "BUS switched off and on", [] (CompressorStage& s) { s.character = 1; }, 2, { blockSize },
          [] (int block, CompressorStage& s) { if (block == 6) s.enabled = false; if (block == 13) s.enabled = true; } },
        { "OPTO quality switched on and off", [] (CompressorStage& s) { s.character = 2; hot (s); }, 2, { blockSize },
          [] (int block, CompressorStage& s)
          {
              if (block == 5 || block == 14)
              {
                  s.requestedQuality = block == 5;
                  s.qualityChangePending = true;
              }
          } },
    };
}

// The output (the programme's first channels) and, while listening, the solo signal after it.
juce::AudioBuffer<float> renderMode (const ModeCase& c, Encoding encoding)
{
    CompressorStage stage;
    stage.setWidestEncoding (encoding);
    c.set (stage);
    stage.prepare ({ fs, blockSize, static_cast<juce::uint32> (c.channels) });

    const auto source = programme();
    juce::AudioBuffer<float> output (c.channels, length), solo (c.channels, length);
    solo.clear();
    for (int ch = 0; ch < c.channels; ++ch)
        output.copyFrom (ch, 0, source, ch, 0, length);

    int block = 0;
    for (int offset = 0; offset < length; ++block)
    {
        c.between (block, stage);
        const auto n = juce::jmin (c.blockSizes[static_cast<size_t> (block) % c.blockSizes.size()], length - offset);
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), c.channels, offset, n);
        stage.process (piece);
        if (stage.listen && stage.listenValid)
            for (int ch = 0; ch < c.channels; ++ch)
                solo.copyFrom (ch, offset, stage.listenBuffer, ch, 0, n);
        offset += n;
    }

    return stage.listen ? withChannelsAfter (output, solo) : output;
}

const std::vector<RecordedCase> recordedModes {
#include "CompressorRecordedModes.inc"
};

const std::vector<SparseRecording> recordedSparse {
#include "CompressorRecordedSparse.inc"
};
} // namespace

TEST (CompressorRecordedOutput, EveryCharacterAndPathSoundsAsRecorded)
{
    const auto list = cases();
    std::vector<std::string> names;
    for (const auto& c : list)
        names.push_back (c.name);
    for (const auto encoding : { Encoding::avx512, Encoding::sse2 })
    {
        SCOPED_TRACE (encodingName (encoding));
        checkAgainstRecording (
            names, recorded, "CompressorRecordedOutput.inc",
            [&] (size_t i) { return names[i].find ("hot") != std::string::npos ? allowedHot : allowed; },
            [&] (size_t i) { return render (list[i], encoding); });
    }
}

TEST (CompressorRecordedOutput, LinkMonoBlockSizesMixRangeAndSwitchesSoundAsRecorded)
{
    const auto list = modeCases();
    std::vector<std::string> names;
    for (const auto& c : list)
        names.push_back (c.name);
    for (const auto encoding : { Encoding::avx512, Encoding::sse2 })
    {
        SCOPED_TRACE (encodingName (encoding));
        checkAgainstRecording (names, recordedModes, "CompressorRecordedModes.inc", allowed,
                               [&] (size_t i) { return renderMode (list[i], encoding); });
    }
}

TEST (CompressorRecordedOutput, EveryCaseOfBothTablesSoundsAsTheCoreRecordedLast)
{
    const auto characterCases = cases();
    const auto aroundCases = modeCases();
    std::vector<std::string> names;
    for (const auto& c : characterCases)
        names.push_back (c.name);
    for (const auto& c : aroundCases)
        names.push_back (c.name);
    const auto render = [&] (size_t i, Encoding encoding)
    {
        return i < characterCases.size() ? ::render (characterCases[i], encoding) : renderMode (aroundCases[i - characterCases.size()], encoding);
    };

    if (const auto folder = recordingFolder(); ! folder.empty())
    {
        std::vector<std::pair<std::string, SparseSummary>> summaries;
        for (size_t i = 0; i < names.size(); ++i)
            summaries.emplace_back (names[i], summariseSparse (render (i, Encoding::avx512)));
        writeSparseRecording (folder + "/CompressorRecordedSparse.inc", summaries);
        GTEST_SKIP() << "recorded into " << folder;
    }

    ASSERT_EQ (recordedSparse.size(), names.size());
    for (const auto encoding : { Encoding::avx512, Encoding::sse2 })
    {
        SCOPED_TRACE (encodingName (encoding));
        for (size_t i = 0; i < names.size(); ++i)
        {
            ASSERT_EQ (names[i], recordedSparse[i].name);
            const auto output = render (i, encoding);
            ASSERT_TRUE (allFinite (output)) << names[i];
            expectMatchesSparseRecording (recordedSparse[i], output, allowed);
        }
    }
}

// The encodings of the per-sample core do the same operations in the same order: the same bits,
// sample for sample, over every character and path of both tables. (A processor without AVX or
// AVX-512's vector-length extension runs the widest encoding below it that it has instead.)
namespace
{
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}
} // namespace

TEST (CompressorRecordedOutput, EveryEncodingOfTheCoreGivesTheSameBits)
{
    for (const auto& c : cases())
    {
        const auto baseline = render (c, Encoding::sse2);
        for (const auto encoding : { Encoding::avx, Encoding::avx512 })
            EXPECT_TRUE (sameBits (render (c, encoding), baseline)) << c.name << ", " << encodingName (encoding);
    }
    for (const auto& c : modeCases())
    {
        const auto baseline = renderMode (c, Encoding::sse2);
        for (const auto encoding : { Encoding::avx, Encoding::avx512 })
            EXPECT_TRUE (sameBits (renderMode (c, encoding), baseline)) << c.name << ", " << encodingName (encoding);
    }
}

// The detector's feedback share follows the ratio, which may change between blocks; a block's
// first sample takes the feedback gain the block before left (formed with that block's share),
// however an encoding forms the later samples' gains. With the ratio switched every block (a
// fixed ratio, and one that moves with the gain), and in blocks of one sample too, every
// encoding gives the baseline's bits.
TEST (CompressorRecordedOutput, AFeedbackShareChangingBetweenBlocksGivesEveryEncodingTheSameBits)
{
    const auto switching = [] (float first, float second)
    {
        return [first, second] (int block, CompressorStage& s) { s.ratio = block % 2 == 0 ? first : second; };
    };
    const std::vector<ModeCase> list {
        { "BUS ratio 2 and 10", [] (CompressorStage& s) { s.character = 1; }, 2, { blockSize }, switching (2.0f, 10.0f) },
        { "DIODE ratio 2 and 4 changing blocks", [] (CompressorStage& s) { s.character = 3; }, 2, { 1, 37, 512, 200, 3, 511, 64 },
          switching (2.0f, 4.0f) },
        { "VARI-MU ratio 2 and 6", [] (CompressorStage& s) { s.character = 7; }, 2, { blockSize }, switching (2.0f, 6.0f) },
        { "BUS mono ratio 10 and 2 in blocks of one", [] (CompressorStage& s) { s.character = 1; }, 1, { 1 }, switching (10.0f, 2.0f) },
    };
    for (const auto& c : list)
    {
        const auto baseline = renderMode (c, Encoding::sse2);
        ASSERT_TRUE (allFinite (baseline)) << c.name;
        for (const auto encoding : { Encoding::avx, Encoding::avx512 })
            EXPECT_TRUE (sameBits (renderMode (c, encoding), baseline)) << c.name << ", " << encodingName (encoding);
    }
}

// The core runs the plug-in's stock settings of every character through a form compiled with its
// switches fixed; listening to the compressed part (which leaves the output as it is) takes the
// form that reads them per block. Both must give the same output, bit for bit, in every encoding.
TEST (CompressorRecordedOutput, StockSettingsGiveTheBitsOfTheCoreThatReadsItsSwitches)
{
    const auto stock = [] (int character, bool listening)
    {
        return ModeCase { "stock", [character, listening] (CompressorStage& s)
                          {
                              s.character = character;
                              s.keyHighPassHz = 5.0f;
                              s.keyLowPassHz = 48000.0f;
                              s.bandLowHz = 5.0f;
                              s.bandHighHz = 48000.0f;
                              s.listen = listening;
                              s.listenMode = 0;
                          } };
    };
    for (const auto encoding : { Encoding::avx512, Encoding::avx, Encoding::sse2 })
        for (int character = 0; character < 8; ++character)
        {
            const auto fixed = renderMode (stock (character, false), encoding);
            const auto read = renderMode (stock (character, true), encoding);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (fixed.getReadPointer (ch), read.getReadPointer (ch), sizeof (float) * static_cast<size_t> (length)), 0)
                    << "character " << character << ", channel " << ch << ", " << encodingName (encoding);
        }
}
