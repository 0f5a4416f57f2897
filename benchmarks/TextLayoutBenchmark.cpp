// What a caption costs to lay out: fresh each time, against two ways a process-wide cache can hand
// the laid-out line back.
//
// - fresh: glyphs placed on one line and the text's width;
// - stringKeyCache: a key text built from typeface, height, style and text, looked up, and the line
//   copied out;
// - hashKeyCache: a key of typeface, height and the text's hash that allocates nothing, the text
//   compared on a hit, a shared pointer to the line copied out (the drawing helpers' scheme);
// - layoutCapCentredText / drawCapCentredText: the helpers as the painters call them (capital
//   height included; the first returns a copy of the line, the second draws the shared one).
//
// Measured on a loaded 8-core machine (CPU time, Release): fresh 830 ns, string key 1080 ns, hash
// key 46 ns: the string-keyed cache cost more than it saved; the hash-keyed one is what the helpers
// keep.

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

using namespace sorbel;

namespace
{
const juce::String caption ("THRESHOLD");

sorbel::LaidOutLine layOut (const juce::Font& font, const juce::String& text)
{
    sorbel::LaidOutLine line;
    line.glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    line.width = font.getStringWidthFloat (text);
    return line;
}

void fresh (benchmark::State& state)
{
    const auto font = sorbel::makeUiFont (9.5f);
    for (auto _ : state)
    {
        auto line = layOut (font, caption);
        benchmark::DoNotOptimize (line.width);
    }
}

void stringKeyCache (benchmark::State& state)
{
    const auto font = sorbel::makeUiFont (9.5f);
    std::unordered_map<std::string, sorbel::LaidOutLine> cache;
    for (auto _ : state)
    {
        const auto key = juce::String::toHexString (static_cast<juce::pointer_sized_int> (reinterpret_cast<uintptr_t> (font.getTypefacePtr().get())))
                         + "|" + juce::String (font.getHeight(), 4) + "|" + font.getTypefaceStyle() + "|" + caption;
        const auto keyString = key.toStdString();
        auto found = cache.find (keyString);
        if (found == cache.end())
            found = cache.emplace (keyString, layOut (font, caption)).first;
        auto line = found->second;
        benchmark::DoNotOptimize (line.width);
    }
}

struct HashKey
{
    const juce::Typeface* typeface;
    juce::uint32 heightBits;
    juce::uint64 textHash;

    bool operator== (const HashKey& other) const
    {
        return typeface == other.typeface && heightBits == other.heightBits && textHash == other.textHash;
    }
};

struct HashKeyHash
{
    size_t operator() (const HashKey& key) const
    {
        return std::hash<const void*>() (key.typeface) ^ (key.heightBits * 0x9e3779b9u) ^ static_cast<size_t> (key.textHash);
    }
};

struct Entry
{
    juce::String text;
    std::shared_ptr<const sorbel::LaidOutLine> line;
};

void hashKeyCache (benchmark::State& state)
{
    const auto font = sorbel::makeUiFont (9.5f);
    std::unordered_map<HashKey, Entry, HashKeyHash> cache;
    for (auto _ : state)
    {
        const auto height = font.getHeight();
        juce::uint32 heightBits;
        std::memcpy (&heightBits, &height, sizeof (heightBits));
        const HashKey key { font.getTypefacePtr().get(), heightBits, static_cast<juce::uint64> (caption.hashCode64()) };
        auto found = cache.find (key);
        if (found == cache.end() || found->second.text != caption)
            found = cache.insert_or_assign (key, Entry { caption, std::make_shared<sorbel::LaidOutLine> (layOut (font, caption)) }).first;
        auto line = found->second.line;
        benchmark::DoNotOptimize (line->width);
    }
}

void layoutCapCentredText (benchmark::State& state)
{
    const auto font = sorbel::makeUiFont (9.5f);
    juce::AffineTransform transform;
    for (auto _ : state)
    {
        auto line = sorbel::layoutCapCentredText (caption, { 0, 0, 80, 20 }, font, transform);
        benchmark::DoNotOptimize (line->width);
    }
}
void drawCapCentredText (benchmark::State& state)
{
    const auto font = sorbel::makeUiFont (9.5f);
    juce::Image image (juce::Image::ARGB, 80, 20, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (auto _ : state)
        sorbel::drawCapCentredText (g, caption, { 0, 0, 80, 20 }, font);
}
} // namespace

BENCHMARK (fresh)->Name ("TextLayoutFresh")->Unit (benchmark::kNanosecond);
BENCHMARK (stringKeyCache)->Name ("TextLayoutStringKeyCache")->Unit (benchmark::kNanosecond);
BENCHMARK (hashKeyCache)->Name ("TextLayoutHashKeyCache")->Unit (benchmark::kNanosecond);
BENCHMARK (layoutCapCentredText)->Name ("TextLayoutCapCentred")->Unit (benchmark::kNanosecond);
BENCHMARK (drawCapCentredText)->Name ("TextDrawCapCentred")->Unit (benchmark::kNanosecond);
