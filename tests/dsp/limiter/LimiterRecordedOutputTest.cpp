// The limiter core's output, bit for bit, as it was recorded before its arithmetic was
// reorganised for speed: every mode the core runs, at the defaults and away from them (impact,
// release, link, stereo release, ceiling, detection factor, rate, mono, switching off and on,
// odd block sizes). A checksum of every output bit and of the published gain reduction of every
// block holds each case; the recorded excerpt (every 127th sample, block energies) beside it says
// how far a changed render has moved. Record anew only for a deliberate change of sound:
// SORBEL_RECORD_OUTPUT=<folder> writes LimiterRecordedOutput.inc.
//
// The governor's estimator has a wide-vector build with fused multiply-adds that the loader picks
// on CPUs that have them (x86-64-v3); the recording was made with it. Elsewhere the estimator
// rounds differently: the checksums cannot hold there, and the excerpt is held within 1e-6.

#include "dsp/limiter/LimiterTestSupport.h"
#include "support/RecordedOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::limiter;

struct Case
{
    std::string name;
    double fs = 48000.0;
    int channels = 2;
    std::vector<int> blockSizes { 512 };
    std::function<void (LimiterCore&)> set;
    std::function<void (LimiterCore&, int)> beforeBlock;   // block number
};

void setImpact (LimiterCore& core, float impact) { core.setBipolarControl (impact); }

void setRelease (LimiterCore& core, float ms)
{
    core.releaseMs = ms;
    core.updateCoefficients();
}

void setCeiling (LimiterCore& core, float db)
{
    core.ceilingDb = db;
    core.ceiling = std::pow (10.0f, db / 20.0f);
}

std::vector<Case> cases()
{
    std::vector<Case> list;
    auto add = [&list] (std::string name, std::function<void (LimiterCore&)> set) -> Case&
    {
        Case c;
        c.name = std::move (name);
        c.set = std::move (set);
        list.push_back (c);
        return list.back();
    };

    add ("STANDARD defaults", [] (LimiterCore& core) { core.mode = 1; });
    add ("STANDARD link 0.4", [] (LimiterCore& core) { core.mode = 1; core.stereoLink = 0.4f; });
    add ("STANDARD link 0 stereo release 1", [] (LimiterCore& core)
         { core.mode = 1; core.stereoLink = 0.0f; core.stereoRelease = 1.0f; });
    add ("STANDARD link 0.4 stereo release 0", [] (LimiterCore& core)
         { core.mode = 1; core.stereoLink = 0.4f; core.stereoRelease = 0.0f; });
    add ("STANDARD impact -0.7", [] (LimiterCore& core) { core.mode = 1; setImpact (core, -0.7f); });
    add ("STANDARD impact 0.8 link 0.7", [] (LimiterCore& core)
         { core.mode = 1; setImpact (core, 0.8f); core.stereoLink = 0.7f; });
    add ("STANDARD release 400 ceiling -2", [] (LimiterCore& core)
         { core.mode = 1; setRelease (core, 400.0f); setCeiling (core, -2.0f); });
    add ("STANDARD release 5 input +3", [] (LimiterCore& core)
         { core.mode = 1; setRelease (core, 5.0f); core.setGainDb (3.0f); });
    add ("STANDARD detection x4", [] (LimiterCore& core) { core.mode = 1; core.oversamplingExponent = 2; });
    add ("STANDARD detection x16", [] (LimiterCore& core) { core.mode = 1; core.oversamplingExponent = 4; });
    add ("STANDARD no detection", [] (LimiterCore& core) { core.mode = 1; core.oversamplingExponent = 0; });
    add ("STANDARD 44.1 kHz", [] (LimiterCore& core) { core.mode = 1; }).fs = 44100.0;
    add ("STANDARD 96 kHz link 0.4", [] (LimiterCore& core) { core.mode = 1; core.stereoLink = 0.4f; }).fs = 96000.0;
    add ("STANDARD mono", [] (LimiterCore& core) { core.mode = 1; }).channels = 1;
    add ("STANDARD odd blocks", [] (LimiterCore& core) { core.mode = 1; }).blockSizes = { 1, 37, 512, 700, 3, 256 };
    add ("STANDARD switched off and on", [] (LimiterCore& core) { core.mode = 1; }).beforeBlock =
        [] (LimiterCore& core, int block) { core.enabled = block < 8 || block >= 20; };
    add ("STANDARD quality changed while running", [] (LimiterCore& core) { core.mode = 1; }).beforeBlock =
        [] (LimiterCore& core, int block)
    {
        if (block == 12)
        {
            core.oversamplingExponent = 2;
            core.oversamplerDirty = true;
        }
    };
    add ("- defaults", [] (LimiterCore& core) { core.mode = 0; });
    add ("- impact 0.6 link 0.4", [] (LimiterCore& core)
         { core.mode = 0; setImpact (core, 0.6f); core.stereoLink = 0.4f; });
    add ("- impact -0.5", [] (LimiterCore& core) { core.mode = 0; setImpact (core, -0.5f); });
    add ("PRESSURE defaults", [] (LimiterCore& core) { core.mode = 2; });
    add ("PRESSURE impact 0.9 link 0.4", [] (LimiterCore& core)
         { core.mode = 2; setImpact (core, 0.9f); core.stereoLink = 0.4f; });
    add ("PRESSURE impact -0.8", [] (LimiterCore& core) { core.mode = 2; setImpact (core, -0.8f); });
    add ("SMOOTH row", [] (LimiterCore& core) { core.mode = 3; setImpact (core, 0.5f); core.stereoLink = 0.4f; });
    add ("CLEAN defaults", [] (LimiterCore& core)
         { core.mode = 4; core.stereoLink = 1.0f; core.stereoRelease = 1.0f; });
    add ("CLEAN impact 0.5 ceiling -1", [] (LimiterCore& core)
         { core.mode = 4; core.stereoLink = 1.0f; core.stereoRelease = 1.0f; setImpact (core, 0.5f); setCeiling (core, -1.0f); });
    return list;
}

constexpr double seconds = 0.4;

// Programme material 6 dB hot, so that every stage works, then the same material 30 dB down for
// the last third, so that the gains release and the output passes through untouched.
juce::AudioBuffer<float> input (const Case& c)
{
    const int length = static_cast<int> (seconds * c.fs);
    auto x = makeProgramme (length, c.fs);
    for (int ch = 0; ch < x.getNumChannels(); ++ch)
    {
        x.applyGain (ch, 0, 2 * length / 3, 2.0f);
        x.applyGain (ch, 2 * length / 3, length - 2 * length / 3, 0.0316f);
    }
    if (c.channels == 2)
        return x;
    juce::AudioBuffer<float> mono (1, length);
    mono.copyFrom (0, 0, x, 0, 0, length);
    return mono;
}

// The output, then one channel holding each block's published gain reduction over the block.
juce::AudioBuffer<float> render (const Case& c)
{
    LimiterCore core;
    core.oversamplingExponent = 3;
    c.set (core);
    core.prepare ({ c.fs, 512, static_cast<juce::uint32> (c.channels) });

    auto output = input (c);
    const int length = output.getNumSamples();
    juce::AudioBuffer<float> published (1, length);
    int block = 0;
    for (int offset = 0; offset < length; ++block)
    {
        const int n = std::min (c.blockSizes[static_cast<size_t> (block) % c.blockSizes.size()], length - offset);
        if (c.beforeBlock)
            c.beforeBlock (core, block);
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), output.getNumChannels(), offset, n);
        core.process (piece);
        for (int i = 0; i < n; ++i)
            published.setSample (0, offset + i, core.averageGainDb);
        offset += n;
    }
    return withChannelsAfter (output, published);
}

std::uint64_t checksumOf (const juce::AudioBuffer<float>& buffer)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto bits = bitsOf (buffer.getSample (ch, i));
            for (int b = 0; b < 4; ++b)
            {
                hash ^= (bits >> (8 * b)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

struct RecordedChecksum
{
    const char* name;
    std::uint64_t checksum;
};

const std::vector<RecordedCase> recorded {
#include "LimiterRecordedOutput.inc"
};

const std::vector<RecordedChecksum> recordedChecksums {
#include "LimiterRecordedChecksums.inc"
};

} // namespace

TEST (LimiterRecordedOutput, EveryModeAndSettingGivesTheRecordedBits)
{
    const auto list = cases();
    std::vector<std::string> names;
    for (const auto& c : list)
        names.push_back (c.name);

    std::vector<juce::AudioBuffer<float>> renders;
    for (const auto& c : list)
        renders.push_back (render (c));

    if (const auto folder = recordingFolder(); ! folder.empty())
    {
        auto* file = std::fopen ((folder + "/LimiterRecordedChecksums.inc").c_str(), "w");
        ASSERT_NE (file, nullptr);
        std::fprintf (file, "// Recorded by the test that includes this file (SORBEL_RECORD_OUTPUT); do not edit.\n");
        for (size_t i = 0; i < list.size(); ++i)
            std::fprintf (file, "{ \"%s\", 0x%016llxull },\n", names[i].c_str(),
                          static_cast<unsigned long long> (checksumOf (renders[i])));
        std::fclose (file);
        checkAgainstRecording (names, recorded, "LimiterRecordedOutput.inc", 0.0, [&] (size_t i) { return renders[i]; });
        return;
    }

    const bool exact = wideVectorClonesRun();
    checkAgainstRecording (names, recorded, "LimiterRecordedOutput.inc", exact ? 0.0 : 1.0e-6,
                           [&] (size_t i) { return renders[i]; });
    if (! exact)
        GTEST_SKIP() << "the governor's baseline build rounds differently: checksums not compared";

    ASSERT_EQ (recordedChecksums.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (names[i], recordedChecksums[i].name);
        EXPECT_EQ (checksumOf (renders[i]), recordedChecksums[i].checksum) << names[i];
    }
}
