#include "ui/style/Fonts.h"

#include "SorbelFontData.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace sorbel::ui
{
namespace
{
// Where a character none of a face's files has is drawn from: the first file's missing-glyph shape
// is kept under this code point (a non-character, never in a character map).
constexpr juce::juce_wchar missingGlyph = 0xffff;

struct FontFile
{
    const char* data = nullptr;
    int size = 0;
};

// What FreeType says about one font file: the characters it maps, and its em in the units JUCE
// scales glyphs to (the distance from descender to ascender is one unit there).
struct FileFacts
{
    std::vector<juce::juce_wchar> characters;
    float em = 0.0f;
};

std::optional<FileFacts> readFileFacts (const FontFile& file)
{
    if (file.data == nullptr || file.size <= 0)
        return std::nullopt;

    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return std::nullopt;

    std::optional<FileFacts> facts;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (file.data), file.size, 0, &face) == 0)
    {
        const auto span = face->ascender - face->descender;
        if (span > 0)
        {
            facts.emplace();
            facts->em = static_cast<float> (face->units_per_EM) / static_cast<float> (span);
            FT_UInt index = 0;
            for (auto c = FT_Get_First_Char (face, &index); index != 0; c = FT_Get_Next_Char (face, c, &index))
                facts->characters.push_back (static_cast<juce::juce_wchar> (c));
        }
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    return facts;
}

// A typeface that holds every glyph it can draw from the moment it exists and never changes after.
//
// JUCE's typeface for font data loads glyphs lazily into an unlocked list and shares one FreeType
// face, so two threads drawing the same face race. This one copies every glyph of its files at
// construction (the outlines and advances JUCE itself reads from them, so text looks the same) and
// draws a character that none of its files has with the missing-glyph shape, instead of loading
// anything or asking JUCE's shared fallback face. Later files only add the characters the earlier
// ones lack, scaled to the same em; in a monospaced face they are centred in its cell.
class EmbeddedTypeface final : public juce::CustomTypeface
{
public:
    static juce::Typeface::Ptr create (std::initializer_list<FontFile> files)
    {
        juce::ReferenceCountedObjectPtr<EmbeddedTypeface> typeface (new EmbeddedTypeface());
        bool first = true;
        float em = 0.0f, cell = 0.0f;

        for (const auto& file : files)
        {
            const auto facts = readFileFacts (file);
            auto source = facts ? juce::Typeface::createSystemTypefaceFor (file.data, static_cast<size_t> (file.size)) : nullptr;
            if (first && source == nullptr)
                return nullptr;
            if (source == nullptr)
                continue;

            if (first)
            {
                typeface->setCharacteristics (source->getName(), source->getStyle(), source->getAscent(), L' ');
                em = facts->em;
                const auto narrow = source->getStringWidth ("i"), wide = source->getStringWidth ("W");
                cell = narrow > 0.0f && narrow == wide ? wide : 0.0f;
                typeface->copyGlyph (*source, missingGlyph, 1.0f, 0.0f);
                if (! typeface->has (missingGlyph))
                    typeface->addKnownGlyph (missingGlyph, {}, source->getStringWidth (" "));
            }

            const auto scale = em / facts->em;
            for (const auto c : facts->characters)
                if (! typeface->has (c))
                    typeface->copyGlyph (*source, c, scale, cell);

            first = false;
        }

        return typeface;
    }

    float getStringWidth (const juce::String& text) override
    {
        return CustomTypeface::getStringWidth (withKnownCharacters (text));
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        CustomTypeface::getGlyphPositions (withKnownCharacters (text), glyphs, xOffsets);
    }

    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        return CustomTypeface::getOutlineForGlyph (known (glyph), path);
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        return CustomTypeface::getEdgeTableForGlyph (known (glyph), transform, fontHeight);
    }

private:
    std::vector<juce::juce_wchar> characters; // sorted

    EmbeddedTypeface() = default;

    bool has (juce::juce_wchar c) const
    {
        return std::binary_search (characters.begin(), characters.end(), c);
    }

    int known (int glyph) const
    {
        return glyph >= 0 && has (static_cast<juce::juce_wchar> (glyph)) ? glyph : static_cast<int> (missingGlyph);
    }

    juce::String withKnownCharacters (const juce::String& text) const
    {
        auto p = text.getCharPointer();
        while (! p.isEmpty() && has (*p))
            ++p;

        if (p.isEmpty())
            return text;

        juce::String replaced;
        replaced.preallocateBytes (text.getNumBytesAsUTF8() + 8);
        for (auto q = text.getCharPointer(); ! q.isEmpty(); ++q)
            replaced += juce::String::charToString (has (*q) ? *q : missingGlyph);
        return replaced;
    }

    // While the face is being built its glyph list grows in this thread only; nothing else sees it
    // until create() returns.
    void copyGlyph (juce::Typeface& source, juce::juce_wchar c, float scale, float cell)
    {
        juce::Path outline;
        if (! source.getOutlineForGlyph (static_cast<int> (c), outline))
            return;

        auto advance = source.getStringWidth (juce::String::charToString (c)) * scale;
        outline.applyTransform (juce::AffineTransform::scale (scale));

        if (cell > 0.0f && std::abs (advance - cell) > 1.0e-4f)
        {
            outline.applyTransform (juce::AffineTransform::translation ((cell - advance) / 2.0f, 0.0f));
            advance = cell;
        }

        addKnownGlyph (c, outline, advance);
    }

    void addKnownGlyph (juce::juce_wchar c, const juce::Path& outline, float advance)
    {
        addGlyph (c, outline, advance);
        characters.insert (std::lower_bound (characters.begin(), characters.end(), c), c);
    }
};

struct EmbeddedTypefaces
{
    juce::Typeface::Ptr oxaniumMedium, oxaniumSemiBold, sometypeMonoRegular, sometypeMonoMedium, michroma;
};

// All five at once, on first use, under the static's own guard: FreeType's library must not be
// used from two threads at once, and a render thread may be the first to ask.
const EmbeddedTypefaces& embeddedTypefaces()
{
    static const EmbeddedTypefaces faces = [] {
        using namespace SorbelFonts;
        const FontFile symbols { NotoSansMathSymbols_ttf, NotoSansMathSymbols_ttfSize };
        EmbeddedTypefaces made;
        made.oxaniumMedium = EmbeddedTypeface::create ({ { OxaniumMedium_ttf, OxaniumMedium_ttfSize },
                                                         { OxaniumMediumLatinExt_ttf, OxaniumMediumLatinExt_ttfSize },
                                                         symbols });
        made.oxaniumSemiBold = EmbeddedTypeface::create ({ { OxaniumSemiBold_ttf, OxaniumSemiBold_ttfSize },
                                                           { OxaniumSemiBoldLatinExt_ttf, OxaniumSemiBoldLatinExt_ttfSize },
                                                           symbols });
        made.sometypeMonoRegular = EmbeddedTypeface::create ({ { SometypeMonoRegular_ttf, SometypeMonoRegular_ttfSize },
                                                               { SometypeMonoRegularLatinExt_ttf, SometypeMonoRegularLatinExt_ttfSize },
                                                               symbols });
        made.sometypeMonoMedium = EmbeddedTypeface::create ({ { SometypeMonoMedium_ttf, SometypeMonoMedium_ttfSize },
                                                              { SometypeMonoMediumLatinExt_ttf, SometypeMonoMediumLatinExt_ttfSize },
                                                              symbols });
        made.michroma = EmbeddedTypeface::create ({ { MichromaRegular_ttf, MichromaRegular_ttfSize },
                                                    { MichromaRegularLatinExt_ttf, MichromaRegularLatinExt_ttfSize },
                                                    symbols });
        return made;
    }();
    return faces;
}
} // namespace

juce::Typeface::Ptr oxaniumMediumTypeface()        { return embeddedTypefaces().oxaniumMedium; }
juce::Typeface::Ptr oxaniumSemiBoldTypeface()      { return embeddedTypefaces().oxaniumSemiBold; }
juce::Typeface::Ptr sometypeMonoRegularTypeface()  { return embeddedTypefaces().sometypeMonoRegular; }
juce::Typeface::Ptr sometypeMonoMediumTypeface()   { return embeddedTypefaces().sometypeMonoMedium; }
juce::Typeface::Ptr michromaTypeface()             { return embeddedTypefaces().michroma; }

juce::Font makeUiFont (float height, bool semibold)
{
    if (auto typeface = semibold ? oxaniumSemiBoldTypeface() : oxaniumMediumTypeface())
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height, semibold ? juce::Font::bold : juce::Font::plain);
}

juce::Font makeMonoFont (float height, bool medium)
{
    if (auto typeface = medium ? sometypeMonoMediumTypeface() : sometypeMonoRegularTypeface())
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height, juce::Font::plain);
}
} // namespace sorbel::ui
