// The compressor's exact bits over a grid of its settings, held to a digest of what the core gave
// when it was recorded: every character x character amount x flex x ratio x threshold x knee x
// development x attack/release x mono or stereo x encoding x early release on or off (recorded
// when it could be off; it is always on now, and gives the same bits) x key filters on or off (off runs the forms with fixed switches, on the form that reads them). The
// digest covers the output's bits, the detector level, the gain reduction and the flex activity
// after every block, so a reorganised core that changes a single last bit anywhere goes red here,
// where the recorded tables allow one millionth.
//
// By default one combination in seven runs (each character's share of the grid, spread over every
// dimension); SORBEL_COMPRESSOR_FULL_GRID=1 runs all of them and checks their own digests.
// SORBEL_PRINT_GRID_DIGESTS=1 prints the digests for a deliberate change of sound.

#include "dsp/compressor/CompressorStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int length = 3000;
constexpr std::array<int, 5> blockSizes { 512, 333, 64, 1, 190 };

// Noise whose level glides through 40 dB over a low tone, the channels a third of the glide apart,
// so that every setting attacks, releases and sits near its threshold somewhere.
juce::AudioBuffer<float> programme (float scale)
{
    juce::AudioBuffer<float> x (2, length);
    NoiseSource noise (5101u);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto glide = std::pow (10.0f, (static_cast<float> ((i + 1000 * c) % 1500) / 1500.0f * 40.0f - 30.0f) / 20.0f);
            const auto tone = 0.3f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 70.0 * i / fs));
            x.setSample (c, i, scale * glide * (noise.next (0.5f) + tone));
        }
    return x;
}

struct Digest
{
    std::uint64_t value = 14695981039346656037ull;

    void add (const void* data, size_t bytes) noexcept
    {
        const auto* b = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < bytes; ++i)
            value = (value ^ b[i]) * 1099511628211ull;
    }

    void add (float x) noexcept { add (&x, sizeof (x)); }
};

constexpr std::array<float, 3> amounts { 0.0f, 0.5f, 1.0f };
constexpr std::array<float, 2> flexes { 0.0f, 0.5f };
constexpr std::array<float, 5> ratios { 1.0f, 1.5f, 2.0f, 4.0f, 20.0f };
constexpr std::array<float, 3> thresholds { -30.0f, -18.0f, -6.0f };
constexpr std::array<float, 2> knees { 0.0f, 6.0f };
constexpr std::array<float, 2> developments { 0.0f, 0.6f };
constexpr std::array<std::array<float, 2>, 2> times { { { 10.0f, 100.0f }, { 1.0f, 30.0f } } };
constexpr int combinationsPerCharacter = 3 * 2 * 5 * 3 * 2 * 2 * 2 * 2 * 2 * 2 * 2;

// The digest of combination `index` of a character's grid, added to `digest`.
void render (int character, int index, const juce::AudioBuffer<float>& loud, const juce::AudioBuffer<float>& quiet, Digest& digest)
{
    auto i = index;
    const auto pick = [&i] (int count)
    {
        const auto p = i % count;
        i /= count;
        return static_cast<size_t> (p);
    };
    const auto amount = amounts[pick (3)];
    const auto flex = flexes[pick (2)];
    const auto ratio = ratios[pick (5)];
    const auto threshold = thresholds[pick (3)];
    const auto knee = knees[pick (2)];
    const auto development = developments[pick (2)];
    const auto time = times[pick (2)];
    const auto channels = pick (2) == 0 ? 2 : 1;
    // SSE2, or a wider encoding: AVX or AVX-512 allowed (which runs AVX) by turns.
    const auto wide = pick (2) == 0;
    const auto encoding = ! wide ? CompressorStage::CoreEncoding::sse2
                                 : (index / 7 % 2 == 0 ? CompressorStage::CoreEncoding::avx : CompressorStage::CoreEncoding::avx512);
    // The grid's early-release dimension stays (its digests were recorded with it): the early
    // release is now the core's only way, so both of its halves run it.
    pick (2);
    const auto keyed = pick (2) == 0;

    CompressorStage stage;
    if (! keyed)
    {
        stage.keyHighPassHz = 5.0f;
        stage.keyLowPassHz = 48000.0f;
    }
    stage.bandLowHz = 5.0f;
    stage.bandHighHz = 48000.0f;
    stage.setWidestEncoding (encoding);
    stage.character = character;
    stage.characterAmount = amount;
    stage.flex = flex;
    stage.ratio = ratio;
    stage.thresholdDb = threshold;
    stage.kneeDb = knee;
    stage.development = development;
    stage.attackMs = time[0];
    stage.releaseMs = time[1];
    stage.prepare ({ fs, blockSizes[0], static_cast<juce::uint32> (channels) });

    juce::AudioBuffer<float> output (channels, length);
    const auto& source = index % 2 == 0 ? loud : quiet;
    for (int c = 0; c < channels; ++c)
        output.copyFrom (c, 0, source, c, 0, length);
    int block = 0;
    for (int offset = 0; offset < length; ++block)
    {
        const auto n = juce::jmin (blockSizes[static_cast<size_t> (block) % blockSizes.size()], length - offset);
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), channels, offset, n);
        stage.process (piece);
        digest.add (stage.detectorLevelDb.load());
        digest.add (stage.gainReductionDb);
        digest.add (stage.flexActivity);
        offset += n;
    }
    for (int c = 0; c < channels; ++c)
        digest.add (output.getReadPointer (c), sizeof (float) * static_cast<size_t> (length));
}

bool envSet (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr && std::strcmp (value, "1") == 0;
}

// Recorded from the core as it stood before the ballistics' per-block terms left its sample loop:
// one combination in seven, and all of them.
constexpr std::array<std::uint64_t, 8> sampledDigests { 0xbaa1c0e7e815dcd6ull, 0x8e4bb07bb8eb4813ull, 0xb04b706efae7994ull, 0xf5f2bf7d27e29748ull,
                                                        0xe2b1d0941a6105b7ull, 0xe441329398bc536ull, 0xf07d69c18fa395abull, 0x7dfacaa5a8b8602ull };
constexpr std::array<std::uint64_t, 8> fullDigests { 0x8eea15b8586f5ae5ull, 0xf700a971c0b34d85ull, 0x2cfe08721e98ffcdull, 0x432f980a6a87b25ull,
                                                     0x8eac15c84d3a5e45ull, 0xcf3b585a6f81c125ull, 0x1774f94d003762adull, 0xe9f9e06877ed8fdull };
} // namespace

TEST (CompressorGridBits, EveryCharacterGivesTheRecordedBitsOverTheGridOfItsSettings)
{
    const bool full = envSet ("SORBEL_COMPRESSOR_FULL_GRID");
    const auto loud = programme (2.0f), quiet = programme (0.25f);
    const int stride = full ? 1 : 7;
    for (int character = 0; character < 8; ++character)
    {
        Digest digest;
        for (int index = character % stride; index < combinationsPerCharacter; index += stride)
            render (character, index, loud, quiet, digest);
        if (envSet ("SORBEL_PRINT_GRID_DIGESTS"))
            std::cout << "character " << character << (full ? " full " : " sampled ") << "0x" << std::hex << digest.value << std::dec << "ull\n";
        const auto expected = (full ? fullDigests : sampledDigests)[static_cast<size_t> (character)];
        EXPECT_EQ (digest.value, expected) << "character " << character;
    }
}
