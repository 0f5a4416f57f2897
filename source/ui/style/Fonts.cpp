#include "ui/style/Fonts.h"

#include "SorbelFontData.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace sorbel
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

// One embedded font file opened with FreeType, read the way JUCE's own typeface for font data
// reads it (unscaled, unhinted outlines; one unit from descender to ascender), so that text looks
// the same. Opening the file here, rather than through juce::Typeface::createSystemTypefaceFor,
// spares the first editor of a process JUCE's scan of every font installed on the system (it
// opens each one; a fifth of a second on a desktop with many fonts).
class FontFileReader
{
public:
    explicit FontFileReader (const FontFile& file)
    {
        if (file.data == nullptr || file.size <= 0 || FT_Init_FreeType (&library) != 0)
            return;
        if (FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (file.data), file.size, 0, &face) != 0)
        {
            face = nullptr;
            return;
        }
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap (face, face->charmaps[0]);
        span = static_cast<float> (face->ascender - face->descender);
    }

    ~FontFileReader()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool isValid() const noexcept { return face != nullptr && span > 0.0f; }

    juce::String getFamily() const { return face->family_name != nullptr ? juce::String (face->family_name) : juce::String(); }
    juce::String getStyle() const { return face->style_name != nullptr ? juce::String (face->style_name) : juce::String(); }
    float getAscent() const noexcept { return static_cast<float> (face->ascender) / span; }

    // The em in the units JUCE scales glyphs to.
    float getEm() const noexcept { return static_cast<float> (face->units_per_EM) / span; }

    // The characters the file maps, in ascending order.
    std::vector<juce::juce_wchar> getCharacters() const
    {
        std::vector<juce::juce_wchar> characters;
        FT_UInt index = 0;
        for (auto c = FT_Get_First_Char (face, &index); index != 0; c = FT_Get_Next_Char (face, c, &index))
            characters.push_back (static_cast<juce::juce_wchar> (c));
        return characters;
    }

    // The outline and advance of a character (an unmapped one gives the missing-glyph shape);
    // false when the glyph has no outline.
    bool readGlyph (juce::juce_wchar c, juce::Path& outline, float& advance) const
    {
        const auto index = FT_Get_Char_Index (face, static_cast<FT_ULong> (c));
        if (FT_Load_Glyph (face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        const float scale = 1.0f / span;
        if (! appendOutline (outline, face->glyph->outline, scale))
            return false;
        advance = static_cast<float> (face->glyph->metrics.horiAdvance) * scale;
        return true;
    }

    // The advance alone, 0 for a character without an outline.
    float getAdvance (juce::juce_wchar c) const
    {
        juce::Path outline;
        float advance = 0.0f;
        return readGlyph (c, outline, advance) ? advance : 0.0f;
    }

    FontFileReader (const FontFileReader&) = delete;
    FontFileReader& operator= (const FontFileReader&) = delete;

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float span = 0.0f;

    // TrueType contours are lines and quadratic arcs whose on-curve points may be implied (the
    // midpoint of two off-curve points); CFF contours use cubic arcs. y grows downwards in JUCE.
    static bool appendOutline (juce::Path& path, const FT_Outline& outline, float scale)
    {
        const auto tag = [&] (int p) { return FT_CURVE_TAG (outline.tags[p]); };
        const auto point = [&] (int p)
        {
            return juce::Point<float> (scale * static_cast<float> (outline.points[p].x), -scale * static_cast<float> (outline.points[p].y));
        };

        for (int contour = 0; contour < outline.n_contours; ++contour)
        {
            const int first = contour == 0 ? 0 : outline.contours[contour - 1] + 1;
            const int last = outline.contours[contour];

            for (int p = first; p <= last; ++p)
            {
                const auto here = point (p);
                if (p == first)
                {
                    auto start = here;
                    if (tag (p) == FT_CURVE_TAG_CONIC)
                    {
                        start = point (last);
                        if (tag (last) != FT_CURVE_TAG_ON)
                            start = (here + start) * 0.5f;
                    }
                    path.startNewSubPath (start);
                }

                if (tag (p) == FT_CURVE_TAG_ON)
                {
                    if (p != first)
                        path.lineTo (here);
                }
                else if (tag (p) == FT_CURVE_TAG_CONIC)
                {
                    const int next = p == last ? first : p + 1;
                    auto end = point (next);
                    if (tag (next) == FT_CURVE_TAG_CONIC)
                        end = (here + end) * 0.5f;
                    else
                        ++p;
                    path.quadraticTo (here, end);
                }
                else if (tag (p) == FT_CURVE_TAG_CUBIC)
                {
                    const int control = p + 1;
                    const int end = p == last - 1 ? first : p + 2;
                    if (p >= last || tag (control) != FT_CURVE_TAG_CUBIC || tag (end) != FT_CURVE_TAG_ON)
                        return false;
                    path.cubicTo (here, point (control), point (end));
                    p += 2;
                }
            }

            path.closeSubPath();
        }
        return true;
    }
};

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
            const FontFileReader source (file);
            if (first && ! source.isValid())
                return nullptr;
            if (! source.isValid())
                continue;

            if (first)
            {
                typeface->setCharacteristics (source.getFamily(), source.getStyle(), source.getAscent(), L' ');
                em = source.getEm();
                const auto narrow = source.getAdvance ('i'), wide = source.getAdvance ('W');
                cell = narrow > 0.0f && narrow == wide ? wide : 0.0f;
                typeface->copyGlyph (source, missingGlyph, 1.0f, 0.0f);
                if (! typeface->has (missingGlyph))
                    typeface->addKnownGlyph (missingGlyph, {}, source.getAdvance (' '));
            }

            const auto scale = em / source.getEm();
            for (const auto c : source.getCharacters())
                if (! typeface->has (c))
                    typeface->copyGlyph (source, c, scale, cell);

            first = false;
        }

        return typeface;
    }

    float getStringWidth (const juce::String& text) override
    {
        return CustomTypeface::getStringWidth (withKnownCharacters (text));
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphNumbers, juce::Array<float>& xOffsets) override
    {
        CustomTypeface::getGlyphPositions (withKnownCharacters (text), glyphNumbers, xOffsets);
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
    void copyGlyph (const FontFileReader& source, juce::juce_wchar c, float scale, float cell)
    {
        juce::Path outline;
        float advance = 0.0f;
        if (! source.readGlyph (c, outline, advance))
            return;

        advance *= scale;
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

namespace
{
// The panels make their fonts anew for every frame's text, and a new juce::Font takes two heap
// blocks (one for the face, one more for the height). A copy shares the original's internals
// (JUCE copies them before any change and guards their lazy parts with a lock), so the last few
// fonts made are kept and handed out as copies: the same font, made once.
juce::Font keptFont (const juce::Typeface::Ptr& typeface, float height)
{
    struct Kept
    {
        const juce::Typeface* face = nullptr;
        float height = 0.0f;
        std::optional<juce::Font> font;
    };
    static std::array<Kept, 16> kept;
    static size_t next = 0;
    static juce::SpinLock lock;

    const juce::SpinLock::ScopedLockType hold (lock);
    for (const auto& k : kept)
        if (k.face == typeface.get() && k.height == height)
            return *k.font;

    auto& slot = kept[next];
    next = (next + 1) % kept.size();
    slot.face = typeface.get();
    slot.height = height;
    slot.font = juce::Font (typeface).withHeight (height);
    return *slot.font;
}
} // namespace

juce::Font makeUiFont (float height, bool semibold)
{
    if (auto typeface = semibold ? oxaniumSemiBoldTypeface() : oxaniumMediumTypeface())
        return keptFont (typeface, height);

    return juce::Font (height, semibold ? juce::Font::bold : juce::Font::plain);
}

juce::Font makeMonoFont (float height, bool medium)
{
    if (auto typeface = medium ? sometypeMonoMediumTypeface() : sometypeMonoRegularTypeface())
        return keptFont (typeface, height);

    return juce::Font (height, juce::Font::plain);
}
} // namespace sorbel
