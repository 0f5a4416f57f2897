// The gain path may settle a sample's release from its detector level alone, where that level lies
// clearly below the one at which the gain computer's target would meet the current gain. That must
// never change a choice: over settings chosen to put the target near the current gain often (ratios
// near 1 and steep, knees from none through a sliver to wide, ranges that bind, programme levels
// around the threshold), the stage with the early release gives bit for bit the output, the
// detector level and the gain reduction of the same stage that forms the target for every sample
// (recorded as digests when the stage could still do that; the early release is its only way now).

#include "dsp/compressor/CompressorStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 16384;

// Noise whose level steps and glides through 40 dB around the threshold, over a low tone, so that
// the detector hovers near the level where attack and release meet.
juce::AudioBuffer<float> programme (float scale)
{
    juce::AudioBuffer<float> x (2, length);
    NoiseSource noise (977u);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto glide = std::pow (10.0f, (static_cast<float> ((i + 3000 * c) % 4096) / 4096.0f * 40.0f - 30.0f) / 20.0f);
            const auto tone = 0.3f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 70.0 * i / fs));
            x.setSample (c, i, scale * glide * (noise.next (0.5f) + tone));
        }
    return x;
}

struct Setting
{
    const char* name;
    int character;
    float threshold, ratio, knee, range, scale;
};

// BUS, DIODE, FET and PWM run the gain path sample by sample with a fixed ratio, OPTO and VARI-MU
// with one that grows with the gain reduction (fixed at amount 0). Knee offsets: BUS +5, DIODE -3,
// FET -4, PWM 0, OPTO +10, VARI-MU +12 dB (VARI-MU's knee widens further at low thresholds).
const std::vector<Setting> settings {
    { "BUS defaults", 1, -18.0f, 2.0f, 6.0f, 24.0f, 1.0f },
    { "BUS ratio 1", 1, -18.0f, 1.0f, 6.0f, 24.0f, 1.0f },
    { "BUS ratio 1.1 loud", 1, -30.0f, 1.1f, 0.0f, 24.0f, 4.0f },
    { "BUS ratio 1.001 knee 12", 1, -36.0f, 1.001f, 7.0f, 24.0f, 2.0f },
    { "BUS ratio 20 knee 48", 1, -24.0f, 20.0f, 48.0f, 24.0f, 1.0f },
    { "BUS range 1", 1, -40.0f, 8.0f, 6.0f, 1.0f, 1.0f },
    { "BUS threshold +12 quiet", 1, 12.0f, 4.0f, 3.0f, 24.0f, 0.05f },
    { "DIODE no knee", 3, -20.0f, 4.0f, 3.0f, 24.0f, 1.0f },
    { "DIODE range 3 ratio 20", 3, -50.0f, 20.0f, 10.0f, 3.0f, 2.0f },
    { "FET sliver of a knee", 4, -18.0f, 3.0f, 4.00005f, 24.0f, 1.0f },
    { "FET threshold -60", 4, -60.0f, 2.0f, 20.0f, 12.0f, 0.3f },
    { "PWM no knee ratio 1.5", 6, -12.0f, 1.5f, 0.0f, 24.0f, 1.0f },
    { "PWM knee 30", 6, -30.0f, 6.0f, 30.0f, 6.0f, 1.0f },
    { "OPTO defaults", 2, -18.0f, 2.0f, 6.0f, 24.0f, 1.0f },
    { "OPTO ratio 1.1 loud", 2, -30.0f, 1.1f, 0.0f, 24.0f, 4.0f },
    { "OPTO ratio 1 range 3", 2, -40.0f, 1.0f, 0.0f, 3.0f, 2.0f },
    { "VARI-MU defaults", 7, -18.0f, 2.0f, 6.0f, 24.0f, 1.0f },
    { "VARI-MU ratio 1.001 loud", 7, -36.0f, 1.001f, 0.0f, 24.0f, 4.0f },
    { "VARI-MU ratio 20 range 1", 7, -40.0f, 20.0f, 10.0f, 1.0f, 1.0f },
    { "VARI-MU ratio 1 threshold -60", 7, -60.0f, 1.0f, 3.0f, 12.0f, 0.3f },
};

struct Rendered
{
    juce::AudioBuffer<float> output;
    std::vector<float> detectorLevels, reductions;
};

// Without key filters (the plug-in's default) a character's stock settings run the core's form
// with every switch fixed; with them, the form that reads its switches at run time.
Rendered render (const Setting& s, bool wide, int channels, float characterAmount, bool keyed)
{
    CompressorStage stage;
    if (! keyed)
    {
        stage.keyHighPassHz = 5.0f;
        stage.keyLowPassHz = 48000.0f;
    }
    stage.setWideInstructionsAllowed (wide);
    stage.character = s.character;
    stage.characterAmount = characterAmount;
    stage.thresholdDb = s.threshold;
    stage.ratio = s.ratio;
    stage.kneeDb = s.knee;
    stage.rangeDb = s.range;
    stage.attackMs = 2.0f;
    stage.releaseMs = 40.0f;
    stage.prepare ({ fs, blockSize, static_cast<juce::uint32> (channels) });

    Rendered r;
    r.output = programme (s.scale);
    r.output.setSize (channels, length, true);
    for (int offset = 0; offset < length; offset += blockSize)
    {
        juce::AudioBuffer<float> block (r.output.getArrayOfWritePointers(), channels, offset, blockSize);
        stage.process (block);
        r.detectorLevels.push_back (stage.detectorLevelDb.load());
        r.reductions.push_back (stage.gainReductionDb);
    }
    return r;
}

// A digest (FNV-1a over the bytes) of the output's bits, channel after channel, then of the
// detector level and of the gain reduction after every block.
std::uint64_t digestOf (const Rendered& r, int channels)
{
    std::uint64_t value = 14695981039346656037ull;
    const auto add = [&value] (const void* data, size_t bytes) {
        const auto* b = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < bytes; ++i)
            value = (value ^ b[i]) * 1099511628211ull;
    };
    for (int c = 0; c < channels; ++c)
        add (r.output.getReadPointer (c), sizeof (float) * static_cast<size_t> (length));
    add (r.detectorLevels.data(), sizeof (float) * r.detectorLevels.size());
    add (r.reductions.data(), sizeof (float) * r.reductions.size());
    return value;
}

// The same stage forming the gain computer's target for every sample (no early release), recorded
// before the early release became the core's only way: one digest per setting, stereo then mono,
// character amount 0.5 then 0, key filters on then off (the SSE2 encoding and the wider ones gave
// the same digests).
constexpr std::uint64_t targetFormedDigests[] = {
0x4ad7331d025f8485ull, 0xd4cf1ec17fdd8a5aull, 0xecf12e9b89f79038ull, 0x50bd196f26985111ull,
    0x36a90a9e9bac96b6ull, 0x5014afe45c57786aull, 0xd8e51913328bf68bull, 0x566079dd386d4102ull,
    0x714e8453eb888622ull, 0x1f804add212b6e31ull, 0xfd10c46a76a6af04ull, 0xcd815c014f02c9f2ull,
    0x0a9ce62e55a70ae9ull, 0x169b589d5b4be6b8ull, 0x2a3c8131f60bea25ull, 0x57aa36009ca09042ull,
    0x6a6c530fb8d6a784ull, 0x420aab490b3cdaf4ull, 0xd7bf0fac3e8368bfull, 0x7fcfa747590d88f6ull,
    0x3a023032b3cb5a30ull, 0xa2bcb809fd2e6537ull, 0x7dc308cb8e38d006ull, 0x0c243844eff51e22ull,
    0x303f7e43d2ec0c54ull, 0x99c342c096c6047dull, 0x91f7d48df89c86c4ull, 0x3b875b30f885070cull,
    0x6b548978cc59e4ebull, 0xd6d13c178e2428c7ull, 0xe18c75edac5334dcull, 0x6e544e728973329dull,
    0xd247717d5e25b463ull, 0x289a1e2db9de5dd5ull, 0x08e7056037583db5ull, 0x7209953ed02406c1ull,
    0xe9842be4f4176c09ull, 0xbc1529df3912c51bull, 0x5ee578028c48909full, 0xd5869724bb26952cull,
    0x90fa4ff77619ae84ull, 0x39fc92aeff00d091ull, 0xcfd70edbc1c98c8aull, 0x6c08af4afcc319f6ull,
    0x87c8a1c854b3c194ull, 0x4e719f42ffbc8e7full, 0x5549ab645d5037eeull, 0x7ddeadcd8e2c88f0ull,
    0xcba53f0110c3b634ull, 0xfd935b4b6afe46eaull, 0x10f9aa0dc3932728ull, 0x5bac525ceb19fc28ull,
    0xe5eb4d168511320dull, 0x3928aa5dd4acbe27ull, 0x1c4668d5b2f629a9ull, 0xc792464b5c76a2c4ull,
    0x2ea2beec187b7ecfull, 0x90fb34804d06bac1ull, 0x378617d39e716005ull, 0x5c88650c12414fabull,
    0x37ea6de00d9bfdbeull, 0xfc42971e26d80cdfull, 0x6f922c73b1c1794bull, 0xef16cfe6f3ab347eull,
    0x2e165ac37a358450ull, 0x61e3e8ff07c37cd1ull, 0x861e78af02e60494ull, 0x20072d8352ee4804ull,
    0x332783a9a43611b1ull, 0x154e2a9bd892b100ull, 0x058817522be6a857ull, 0xe857faa1e501f4acull,
    0x160a745458a041beull, 0x49eec2548b69ca0full, 0x055fc686cf356c5full, 0xec7a2aecbaa006a4ull,
    0x59bfec18ba82ca90ull, 0x873d119d2612a6b0ull, 0x3def59432a1e8b2bull, 0x5154819c5bdf0ca8ull,
    0xf92485bb3ea18b63ull, 0xbfb8067441986588ull, 0x4884067b762ac0e5ull, 0xc481e3377bf76dc7ull,
    0x766faf122dbe11dcull, 0x12755772be14b961ull, 0xc47adf6fca338dd6ull, 0xd6ef0acf8ed9f927ull,
    0xbd79d24d61e3841bull, 0x77244bae63c18d7full, 0xa1b41e8039d09fa0ull, 0x1df4cb32911f8f82ull,
    0x1ccaea44c9222e05ull, 0xe543d3abdc074ea8ull, 0xd446f389c6f9ce35ull, 0x493363aaa5ef659bull,
    0xb772c2b9af0dc1e9ull, 0xe0ad3199e5b72281ull, 0xec08152ba7042b9bull, 0x96fb5c8027b0759dull,
    0x8f2ac88a1e58691full, 0x160c88c8cffa1196ull, 0xc0ad1046ca06120aull, 0x6e4c34275287f047ull,
    0x694260e220bb4ef7ull, 0x9c40636f97061dffull, 0xd6eb24afc3a2793dull, 0x381813e8e3590230ull,
    0x20504438a76a5e50ull, 0x641b6ebdc537b7f4ull, 0x6efd94155bf8fc7cull, 0xdc2c16f2e048813dull,
    0x0db1ef26ea884054ull, 0xdec605337bb8201dull, 0x6fb5216e9b0c3548ull, 0x4814d8ebed507954ull,
    0xc32bf1224eef6b71ull, 0x7f7f63cb51c81a42ull, 0xd8932e997aea61b5ull, 0x8d06273364f8d8f6ull,
    0x3d39ab69abc55620ull, 0xe7098468f261c0b2ull, 0x92d1a0b6271a7ab3ull, 0x26f23aed399dd835ull,
    0xabb8f28ee3030fdfull, 0xe84b0e72a588beffull, 0x6e712294ece857b4ull, 0x0a08f1ed2417c990ull,
    0x10961388000aac44ull, 0x48a5dfa72a35339bull, 0x0527d9eb93520e56ull, 0x748b75fec8dcc30cull,
    0x509413e4b43088b1ull, 0x09a604a67aed6495ull, 0x8f622df1452d94b6ull, 0x63edb254a5201ac8ull,
    0xd61876cf6a1fa13full, 0x0a1420f55c2bc546ull, 0xf80ec6aa81355d72ull, 0xd9e49d2c95bc016aull,
    0x97fbd9a67ada3921ull, 0x6d66b51f34093bf9ull, 0x0068a53628ab06d3ull, 0x567ef08e7db3c9b1ull,
    0xc3d0294aa5891593ull, 0xf315408c91149a7dull, 0xf4ee591f2609f091ull, 0x6de7020776f872f9ull,
    0x7bb6227ce0890f88ull, 0xfd52f4a29c0699fcull, 0x7349d68bac504a2dull, 0x13c1433439203c9dull,
    0x9c9f70ff1584866aull, 0xac16d835eead33bcull, 0xc62b10d4b1094e9dull, 0x5c3d40bd8ade6d1cull,
    0x2c25fcc578b6dd9eull, 0x3889b2b9ede964d7ull, 0x818e1d17af369cbdull, 0x7391d1c65985807full
};

TEST (CompressorEarlyRelease, GivesTheBitsOfTheTargetFormedForEverySample)
{
    static_assert (std::size (targetFormedDigests) == 20 * 2 * 2 * 2);
    ASSERT_EQ (settings.size(), 20u);
    size_t index = 0;
    for (const auto& s : settings)
        for (const int channels : { 2, 1 })
            for (const float amount : { 0.5f, 0.0f })
                for (const bool keyed : { true, false })
                {
                    const auto recorded = targetFormedDigests[index++];
                    for (const bool wide : { true, false })
                    {
                        const auto context = std::string (s.name) + (wide ? ", AVX" : ", SSE2") + (channels == 1 ? ", mono" : "")
                                           + ", amount " + std::to_string (amount) + (keyed ? ", key filters" : "");
                        EXPECT_EQ (digestOf (render (s, wide, channels, amount, keyed), channels), recorded) << context;
                    }
                }
}
} // namespace
