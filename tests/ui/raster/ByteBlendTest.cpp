// Runs of pixels blended byte by byte with one premultiplied colour (ByteBlend.h) against JUCE's
// own Pixel::blend of each pixel: every byte value under every opacity, on RGB and ARGB pixels,
// through the plain, the wide and the per-block ways.

#include "ui/raster/ByteBlend.h"

#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
// A row of `blocks` blocks of 16 pixels whose channels between them take every byte value.
template <typename Pixel>
std::vector<std::uint8_t> rowOfEveryByte (int blocks)
{
    std::vector<std::uint8_t> row (static_cast<size_t> (blocks * 16) * sizeof (Pixel));
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<std::uint8_t> ((i * 97 + i / 256) & 255);
    return row;
}

// The colour as blendSpan takes it: two blocks of 16 pixels of it (the wide way reads two).
template <typename Pixel>
std::vector<std::uint8_t> patternOf (juce::PixelARGB colour)
{
    std::vector<std::uint8_t> pattern (32 * sizeof (Pixel) + 32);
    auto* aligned = pattern.data() + (32 - reinterpret_cast<std::uintptr_t> (pattern.data()) % 32) % 32;
    for (int k = 0; k < 32; ++k)
        reinterpret_cast<Pixel*> (aligned)[k].set (colour);
    std::vector<std::uint8_t> out (aligned, aligned + 32 * sizeof (Pixel));
    return out;
}

enum class Way
{
    plain,
    wide,
    perBlock
};

struct Case
{
    const char* name;
    bool argb;
    Way way;
};

template <typename Pixel>
void expectAsJuceBlends (Way way)
{
    constexpr int bytes = 16 * static_cast<int> (sizeof (Pixel));
    constexpr int blocks = 64;
    for (int alpha = 0; alpha < 256; ++alpha)
    {
        const auto colour = juce::Colour (static_cast<juce::uint8> (alpha * 7), static_cast<juce::uint8> (255 - alpha),
                                          static_cast<juce::uint8> (alpha ^ 0x5a), static_cast<juce::uint8> (alpha))
                                .getPixelARGB();
        const auto keep = static_cast<juce::uint32> (0x100 - colour.getAlpha());
        auto row = rowOfEveryByte<Pixel> (blocks);
        auto expected = row;
        for (int i = 0; i < blocks * 16; ++i)
            reinterpret_cast<Pixel*> (expected.data())[i].blend (colour);

        alignas (32) std::uint8_t pattern[2 * bytes];
        const auto source = patternOf<Pixel> (colour);
        std::memcpy (pattern, source.data(), sizeof (pattern));
        if (way == Way::plain)
            byteblend::blendSpan<bytes> (row.data(), blocks, pattern, keep);
        else if (way == Way::wide)
            byteblend::blendRun<bytes> (row.data(), blocks, pattern, keep, true);
        else
        {
#if SORBEL_BYTE_BLEND_WIDE
            // Every pixel's row reached (from[k] at most the row): each block blended whole.
            const std::vector<int> from (16, 0);
            for (int b = 0; b < blocks; ++b)
                byteblend::blendBlockFrom<static_cast<int> (sizeof (Pixel))> (row.data() + b * bytes, from.data(), 0, pattern, keep);
#else
            byteblend::blendSpan<bytes> (row.data(), blocks, pattern, keep);
#endif
        }
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i] != expected[i])
            {
                ADD_FAILURE() << "alpha " << alpha << ": byte " << i << " is " << int (row[i]) << ", JUCE blends it to "
                              << int (expected[i]);
                return;
            }
    }
}

class ByteBlendAsJuce : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (ByteBlendAsJuce, BlendsEveryByteUnderEveryOpacityAsPixelBlend)
{
    const auto c = GetParam();
    if (c.way != Way::plain && ! sorbel::processorHasAvx2())
        GTEST_SKIP() << "the wide ways need AVX2";
    if (c.argb)
        expectAsJuceBlends<juce::PixelARGB> (c.way);
    else
        expectAsJuceBlends<juce::PixelRGB> (c.way);
}

INSTANTIATE_TEST_SUITE_P (Ways, ByteBlendAsJuce,
                          ::testing::Values (Case { "rgbPlain", false, Way::plain }, Case { "rgbWide", false, Way::wide },
                                             Case { "rgbPerBlock", false, Way::perBlock }, Case { "argbPlain", true, Way::plain },
                                             Case { "argbWide", true, Way::wide }, Case { "argbPerBlock", true, Way::perBlock }),
                          [] (const ::testing::TestParamInfo<Case>& each) { return std::string (each.param.name); });
