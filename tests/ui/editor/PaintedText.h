#pragma once

// What a paint call writes as text, read back from the glyphs it hands the renderer: each glyph
// with its font and baseline origin, the characters told apart through the glyphs the font gives
// the expected text, and the glyphs gathered into the lines they sit on.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace sorbel::test
{
struct PaintedGlyph
{
    int glyph = 0;
    float x = 0.0f, baseline = 0.0f; // the glyph's origin, in the painter's user space
    juce::Font font;
    juce::juce_wchar character = 0; // 0 until identified
};

// A software renderer that notes every glyph it is asked to draw (and draws it).
struct GlyphRecorder final : juce::LowLevelGraphicsSoftwareRenderer
{
    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        glyphs.push_back ({ glyphNumber, t.getTranslationX(), t.getTranslationY(), getFont() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<PaintedGlyph> glyphs;
};

// Names each glyph's character: the glyph that the glyph's own font gives a character of `text`.
inline void identifyCharacters (std::vector<PaintedGlyph>& glyphs, const juce::String& text)
{
    for (auto& g : glyphs)
    {
        auto typeface = g.font.getTypefacePtr();
        if (typeface == nullptr)
            continue;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            juce::Array<int> numbers;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (juce::String::charToString (c), numbers, offsets);
            if (numbers.size() == 1 && numbers[0] == g.glyph)
            {
                g.character = c;
                break;
            }
        }
    }
}

// The glyphs that share a baseline, left to right.
struct PaintedLine
{
    float baseline = 0.0f, left = 0.0f, right = 0.0f;
    std::vector<PaintedGlyph> glyphs;

    // The line's characters, with a space wherever the gap to the next glyph holds one.
    juce::String text() const
    {
        juce::String s;
        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            const auto& g = glyphs[i];
            s << juce::String::charToString (g.character != 0 ? g.character : juce::juce_wchar ('?'));
            if (i + 1 < glyphs.size())
            {
                const float end = g.x + advance (g);
                const float space = g.font.getStringWidthFloat (" ");
                const int spaces = space > 0.0f ? juce::roundToInt ((glyphs[i + 1].x - end) / space) : 0;
                for (int k = 0; k < spaces; ++k)
                    s << " ";
            }
        }
        return s;
    }

    static float advance (const PaintedGlyph& g)
    {
        return g.character != 0 ? g.font.getStringWidthFloat (juce::String::charToString (g.character)) : 0.0f;
    }
};

// Lines by baseline, top to bottom (glyphs within `tolerance` of a line's baseline belong to it).
inline std::vector<PaintedLine> gatherLines (std::vector<PaintedGlyph> glyphs, float tolerance = 0.01f)
{
    std::sort (glyphs.begin(), glyphs.end(), [] (const auto& a, const auto& b)
               { return a.baseline != b.baseline ? a.baseline < b.baseline : a.x < b.x; });
    std::vector<PaintedLine> lines;
    for (const auto& g : glyphs)
    {
        if (lines.empty() || std::abs (g.baseline - lines.back().baseline) > tolerance)
            lines.push_back ({ g.baseline, g.x, g.x, {} });
        lines.back().glyphs.push_back (g);
    }
    for (auto& line : lines)
    {
        std::sort (line.glyphs.begin(), line.glyphs.end(), [] (const auto& a, const auto& b) { return a.x < b.x; });
        line.left = line.glyphs.front().x;
        line.right = line.glyphs.back().x + PaintedLine::advance (line.glyphs.back());
    }
    return lines;
}

// The words of a text, single-spaced, whatever its line breaks.
inline juce::String wordsOf (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text, " \t\r\n", {});
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}
} // namespace sorbel::test
