#include "ui/style/DrawingHelpers.h"

#include "ui/style/Fonts.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace sorbel
{
namespace
{
// Captions repeat from frame to frame. A hit costs a look-up under a key that allocates nothing
// and the copy of a shared pointer (about a quarter of laying the caption out again, measured in
// benchmarks/TextLayoutBenchmark.cpp); the painters draw the shared line without copying it.
// Drawing threads lay text out too, so the cache is locked (never while laying out).
struct LineKey
{
    const juce::Typeface* typeface;
    juce::uint32 height, horizontalScale, kerning;
    juce::uint64 textHash;

    bool operator== (const LineKey& other) const
    {
        return typeface == other.typeface && height == other.height && horizontalScale == other.horizontalScale
            && kerning == other.kerning && textHash == other.textHash;
    }
};

struct LineKeyHash
{
    size_t operator() (const LineKey& key) const
    {
        auto h = static_cast<size_t> (key.textHash);
        for (const auto part : { static_cast<size_t> (reinterpret_cast<uintptr_t> (key.typeface)), static_cast<size_t> (key.height),
                                 static_cast<size_t> (key.horizontalScale), static_cast<size_t> (key.kerning) })
            h = h * 1099511628211u ^ part;
        return h;
    }
};

struct CachedLine
{
    juce::String text; // the hash can collide: a hit must be the same text
    std::shared_ptr<const LaidOutLine> line;
};

juce::uint32 bitsOf (float value)
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

std::shared_ptr<const LaidOutLine> layOutLine (const juce::Font& font, const juce::String& text)
{
    static std::unordered_map<LineKey, CachedLine, LineKeyHash> cache;
    static juce::CriticalSection lock;

    auto typeface = font.getTypefacePtr();
    const LineKey key { typeface.get(), bitsOf (font.getHeight()), bitsOf (font.getHorizontalScale()),
                        bitsOf (font.getExtraKerningFactor()), static_cast<juce::uint64> (text.hashCode64()) };
    {
        const juce::ScopedLock sl (lock);
        if (auto found = cache.find (key); found != cache.end() && found->second.text == text)
            return found->second.line;
    }

    auto line = std::make_shared<LaidOutLine>();
    line->glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    line->width = font.getStringWidthFloat (text);

    const juce::ScopedLock sl (lock);
    if (cache.size() > 4000)
        cache.clear();
    cache.insert_or_assign (key, CachedLine { text, line });
    return line;
}

struct CapHeightEntry
{
    juce::Typeface* typeface = nullptr;
    float height = 0.0f, capHeight = 0.0f;
};

// Gauge threads lay text out too: the table is shared, so it is locked (briefly, never while
// laying out).
float capitalHeight (const juce::Font& font)
{
    static CapHeightEntry table[10];
    static int used = 0;
    static juce::SpinLock lock;

    auto typeface = font.getTypefacePtr();
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (int i = 0; i < used; ++i)
            if (table[i].typeface == typeface.get() && std::abs (table[i].height - font.getHeight()) <= 0.01f
                && table[i].capHeight > 0.0f)
                return table[i].capHeight;
    }

    // The ink of the letter, not its glyph cell: the cell spans ascent plus descent, and centring
    // that would set the capitals low in their box.
    juce::GlyphArrangement letter;
    letter.addLineOfText (font, "H", 0.0f, 0.0f);
    juce::Path outline;
    letter.createPath (outline);
    const auto height = outline.getBounds().getHeight();

    if (height > 0.0f)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        const auto slot = used < 10 ? used++ : 9;
        table[slot] = { typeface.get(), font.getHeight(), height };
    }

    return height;
}

using GlowKey = std::tuple<int, int, int, int, int, juce::uint32>;

std::map<GlowKey, juce::Image>& glowCache()
{
    static std::map<GlowKey, juce::Image> cache;
    return cache;
}

// A glow image as a context scaled by a power of two (zoom 2.0, a display at twice the scale)
// draws it: its pixels resampled to device pixels, once, over transparent pixels. Keyed by the
// glow, the scale's bits and the resampling quality.
using GlowRenditionKey = std::tuple<GlowKey, juce::uint32, juce::uint32, int>;

std::map<GlowRenditionKey, juce::Image>& glowRenditions()
{
    static std::map<GlowRenditionKey, juce::Image> cache;
    return cache;
}

// The software renderer keeps its transform and resampling quality in its protected state
// stack; a member pointer taken through a derived class reads them without changing anything.
struct SoftwareRendererAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static const juce::RenderingHelpers::SoftwareRendererSavedState& stateOf (juce::LowLevelGraphicsSoftwareRenderer& r)
    {
        auto stackMember = &SoftwareRendererAccess::stack;
        return *(r.*stackMember).operator->();
    }
};

bool isPowerOfTwoScale (float s)
{
    int exponent = 0;
    return s > 0.0f && std::frexp (s, &exponent) == 0.5f && exponent >= -3 && exponent <= 4;
}

// Draws a cached glow image at (x, y) through a context scaled by a power of two, where the
// image's area lands on whole device pixels, from its device-pixel rendition: the scaled image
// drawn over transparent pixels keeps just the pixels JUCE's resampling gives (a full-coverage
// blend over nothing leaves the source pixel), and a whole-pixel copy of it blends them as the
// resampled draw would. Resampling at a power-of-two scale is exact in the renderer's fixed-point
// steps, so the pixels do not depend on where on the device the image lands nor on how the clip
// cuts its rows. False (nothing drawn) where that does not hold: the caller draws the image itself.
bool drawGlowRendition (juce::Graphics& g, const GlowKey& key, const juce::Image& image, int x, int y)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return false;
    const auto& state = SoftwareRendererAccess::stateOf (*renderer);
    const auto t = state.transform.getTransform();
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat00 == 1.0f || ! isPowerOfTwoScale (t.mat00) || ! isPowerOfTwoScale (t.mat11))
        return false;
    const auto placed = juce::AffineTransform::translation (static_cast<float> (x), static_cast<float> (y)).followedBy (t);
    const auto left = placed.mat02, top = placed.mat12;
    const auto right = left + static_cast<float> (image.getWidth()) * t.mat00, bottom = top + static_cast<float> (image.getHeight()) * t.mat11;
    const auto whole = [] (float v) { return v == std::floor (v) && std::abs (v) < 1.0e6f; };
    if (! (whole (left) && whole (top) && whole (right) && whole (bottom)))
        return false;

    const GlowRenditionKey renditionKey { key, bitsOf (t.mat00), bitsOf (t.mat11), static_cast<int> (state.interpolationQuality) };
    auto& renditions = glowRenditions();
    auto found = renditions.find (renditionKey);
    if (found == renditions.end())
    {
        if (renditions.size() > 64)
            renditions.clear();
        juce::Image rendition (juce::Image::ARGB, static_cast<int> (right - left), static_cast<int> (bottom - top), true,
                               juce::SoftwareImageType());
        {
            juce::Graphics rg (rendition);
            rg.setImageResamplingQuality (state.interpolationQuality);
            rg.drawImageTransformed (image, juce::AffineTransform::scale (t.mat00, t.mat11));
        }
        found = renditions.emplace (renditionKey, rendition).first;
    }

    // The device position through the inverse of the context's transform: the renderer sees a
    // whole-pixel translation and blends the rendition without resampling.
    g.drawImageTransformed (found->second, juce::AffineTransform::translation (left, top).followedBy (t.inverted()));
    return true;
}
} // namespace

namespace
{
// The shared line and where to draw it: what layoutCapCentredText returns, without the copy.
std::shared_ptr<const LaidOutLine> layOutCapCentred (const juce::String& text, juce::Rectangle<int> box,
                                                     const juce::Font& font, juce::AffineTransform& transform)
{
    if (box.getWidth() <= 0 || box.getHeight() <= 0 || text.isEmpty())
        return nullptr;

    auto usedFont = font;
    auto line = layOutLine (usedFont, text);

    if (line->width > static_cast<float> (box.getWidth()) && line->width > 0.0f)
    {
        const auto height = juce::jlimit (0.1f, 10000.0f,
                                          std::max (6.5f, usedFont.getHeight() * static_cast<float> (box.getWidth()) / line->width));
        if (height != usedFont.getHeight())
        {
            usedFont = usedFont.withHeight (height);
            line = layOutLine (usedFont, text);
        }
    }

    const auto capHeight = capitalHeight (usedFont);
    if (capHeight <= 0.0f)
        return nullptr;

    transform = juce::AffineTransform::translation (static_cast<float> (box.getX()) + static_cast<float> (box.getWidth()) / 2.0f - line->width / 2.0f,
                                                    static_cast<float> (box.getY()) + static_cast<float> (box.getHeight()) / 2.0f + capHeight / 2.0f);
    return line;
}
} // namespace

std::optional<LaidOutLine> layoutCapCentredText (const juce::String& text, juce::Rectangle<int> box,
                                                 const juce::Font& font, juce::AffineTransform& transform)
{
    if (auto line = layOutCapCentred (text, box, font, transform))
        return *line;
    return std::nullopt;
}

void drawCapCentredText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font)
{
    juce::AffineTransform transform;
    if (auto line = layOutCapCentred (text, box, font, transform))
        line->glyphs.draw (g, transform);
}

void drawGlowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font,
                   juce::Colour glowBase, juce::Colour textColour)
{
    juce::AffineTransform transform;
    const auto line = layOutCapCentred (text, box, font, transform);
    if (line == nullptr)
        return;

    auto base = glowBase;
    auto keep = 0.89285713f;
    if (currentThemeIndex() == 0)
    {
        base = base.withSaturation (std::min (1.0f, base.getSaturation() * 1.4f));
        keep = 0.8333333f;
    }

    const auto lighten = [keep] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<int> (255.0f - (255.0f - v) * keep)); };
    const auto glow = juce::Colour (lighten (base.getRed()), lighten (base.getGreen()), lighten (base.getBlue()),
                                    static_cast<juce::uint8> (0x38));

    g.setColour (glow);
    for (const auto offset : { juce::Point<float> (0.0f, -1.0f), juce::Point<float> (0.0f, 1.0f),
                               juce::Point<float> (-1.0f, 0.0f), juce::Point<float> (1.0f, 0.0f) })
        line->glyphs.draw (g, transform.translated (offset));

    g.setColour (textColour);
    line->glyphs.draw (g, transform);
}

void drawSoftGlow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, juce::Colour colour)
{
    if (currentThemeIndex() == 0)
        colour = colour.withSaturation (std::min (1.0f, colour.getSaturation() * 1.8f));

    const auto fx = area.getX() - std::floor (area.getX());
    const auto fy = area.getY() - std::floor (area.getY());
    const auto subX = juce::roundToInt (fx * 8.0f);
    const auto subY = juce::roundToInt (fy * 8.0f);
    const auto width = static_cast<int> (std::ceil (fx + area.getWidth())) + 32;
    const auto height = static_cast<int> (std::ceil (fy + area.getHeight())) + 32;
    const auto cornerKey = static_cast<int> (std::round (cornerSize * 8.0f));
    const GlowKey key { width, height, cornerKey, subX, subY, colour.getARGB() };

    auto& cache = glowCache();
    auto found = cache.find (key);
    if (found == cache.end())
    {
        if (cache.size() > 256)
            cache.clear();

        juce::Path path;
        path.addRoundedRectangle (static_cast<float> (subX) / 8.0f + 16.0f, static_cast<float> (subY) / 8.0f + 16.0f,
                                  area.getWidth(), area.getHeight(), cornerSize, cornerSize, true, true, true, true);

        juce::Image image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true, juce::SoftwareImageType());
        {
            juce::Graphics ig (image);
            juce::DropShadow (colour.withAlpha (static_cast<juce::uint8> (0x80)), 5, {}).drawForPath (ig, path);
            juce::DropShadow (colour.withAlpha (static_cast<juce::uint8> (0x2e)), 11, {}).drawForPath (ig, path);
        }
        found = cache.emplace (key, image).first;
    }

    g.setOpacity (1.0f);
    const auto x = static_cast<int> (std::floor (area.getX())) - 16, y = static_cast<int> (std::floor (area.getY())) - 16;
    if (! drawGlowRendition (g, key, found->second, x, y))
        g.drawImageAt (found->second, x, y);
    g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x2e)));
}

namespace
{
// What juce::String (value, 1) gives, without its stream: the stream prints the value's exact
// decimal expansion rounded to one decimal, ties to even (the C library's fixed notation). A
// float's tenfold is exact in a double (24 bits of mantissa times four bits), so rounding it to
// an integer rounds the same way; the sign is kept for values that round to zero ("-0.0").
// Magnitudes from a million on, infinities and NaN go through JUCE.
juce::String formatOneDecimal (float value)
{
    if (! (std::abs (value) < 1.0e6f))
        return juce::String (value, 1);
    auto tenths = static_cast<long> (std::abs (std::nearbyint (static_cast<double> (value) * 10.0)));
    char text[16];
    char* start = text + sizeof (text);
    *--start = static_cast<char> ('0' + tenths % 10);
    *--start = '.';
    tenths /= 10;
    do
    {
        *--start = static_cast<char> ('0' + tenths % 10);
        tenths /= 10;
    } while (tenths > 0);
    if (std::signbit (value))
        *--start = '-';
    return juce::String (start, static_cast<size_t> (text + sizeof (text) - start));
}
} // namespace

juce::String oneDecimalText (float value)
{
    struct Entry
    {
        juce::uint32 bits = 0;
        bool valid = false;
        juce::String text;
    };
    thread_local std::array<Entry, 32> entries;
    const auto bits = bitsOf (value);
    auto& entry = entries[(bits * 2654435761u) >> 27];
    if (! entry.valid || entry.bits != bits)
        entry = { bits, true, formatOneDecimal (value) };
    return entry.text;
}

int softGlowCacheSize()
{
    return static_cast<int> (glowCache().size());
}

int softGlowRenditionCount()
{
    return static_cast<int> (glowRenditions().size());
}

void drawFixedWidthNumber (juce::Graphics& g, double value, juce::Rectangle<float> area, const juce::Font& font,
                           bool showPlusSign, TextLineCache* keptLines)
{
    g.setFont (font);

    if (! std::isfinite (value) || std::abs (value) >= 100.0)
    {
        g.drawFittedText (juce::String (value, 1), area.toNearestInt(), juce::Justification::centred, 1, 0.7f);
        return;
    }

    const auto d = font.getStringWidthFloat ("0");
    const auto dotCell = 0.4f * d;
    const auto signCell = 0.8f * d;
    const auto tenths = static_cast<int> (std::round (std::abs (value) * 10.0));
    const auto whole = tenths / 10;

    const bool minus = value < 0.0 && tenths >= 1;
    const bool plus = ! minus && showPlusSign && tenths >= 1 && value >= 0.0;

    const auto total = ((minus || plus) ? signCell : 0.0f) + (whole >= 10 ? d : 0.0f) + d + dotCell + d;
    auto x = area.getCentreX() - total / 2.0f;

    // A drawing thread's renderer may keep the cells' layouts from frame to frame.
    auto* renderer = keptLines != nullptr ? nullptr : dynamic_cast<OffThreadRenderer*> (&g.getInternalContext());
    auto* lines = keptLines != nullptr ? keptLines : renderer != nullptr ? renderer->getTextLines() : nullptr;
    const auto drawInCell = [&] (const juce::String& glyph, float cellX)
    {
        const juce::Rectangle<float> cell (cellX, area.getY(), d, area.getHeight());
        if (lines != nullptr)
            lines->drawText (g, glyph, cell, juce::Justification::centred);
        else
            g.drawText (glyph, cell, juce::Justification::centred, false);
    };
    static const juce::String digits[] = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" };

    if (minus)
    {
        const auto thickness = std::max (1.0f, 0.09f * font.getHeight());
        const auto centreY = area.getCentreY() + 0.02f * font.getHeight();
        g.fillRect (x + 0.05f * d, centreY - thickness / 2.0f, 0.45f * d, thickness);
        x += signCell;
    }
    else if (plus)
    {
        drawInCell ("+", x + signCell / 2.0f - d / 2.0f);
        x += signCell;
    }

    if (whole >= 10)
    {
        drawInCell (digits[tenths / 100], x);
        x += d;
    }

    drawInCell (digits[whole % 10], x);
    x += d;
    drawInCell (".", x + dotCell / 2.0f - d / 2.0f);
    x += dotCell;
    drawInCell (digits[tenths % 10], x);
}

int maxTextWidth (const juce::StringArray& texts)
{
    const auto font = makeUiFont (9.5f);
    auto widest = 0.0f;
    for (const auto& text : texts)
        widest = std::max (widest, font.getStringWidthFloat (text));

    return static_cast<int> (std::ceil (widest)) + 14;
}

int menuSeparatorHeight (juce::LookAndFeel& lookAndFeel)
{
    int width = 0, height = 0;
    lookAndFeel.getIdealPopupMenuItemSize ({}, true, 0, width, height);
    return std::max (height, 6);
}

juce::Colour accentCyanColour()
{
    return mapThemeColour (juce::Colour (0xff00ccee));
}

bool containsWithSlop (juce::Rectangle<float> area, juce::Point<float> point)
{
    const auto left = area.getX() - 3.0f, top = area.getY() - 3.0f;
    return point.x >= left && point.y >= top
        && point.x < left + std::max (0.0f, area.getWidth() + 6.0f)
        && point.y < top + std::max (0.0f, area.getHeight() + 6.0f);
}

void fillThemeSurface (juce::Graphics& g, juce::Rectangle<float> area, bool translucent)
{
    const auto colour = themeMenuColour();
    g.setColour (translucent ? colour.withAlpha (static_cast<juce::uint8> (0x8c)) : colour);
    g.fillRect (area);
}

void drawThemeCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> anchor,
                       float captionHeight, int captionWidth, bool bright)
{
    g.setColour (bright ? themeTextColour().withAlpha (static_cast<juce::uint8> (0xb8))
                        : themeDimTextColour().withAlpha (static_cast<juce::uint8> (0x80)));
    g.setFont (makeUiFont (13.0f).withExtraKerningFactor (0.1f));
    g.drawText (text,
                juce::Rectangle<float> (anchor.getRight() + 8.0f, anchor.getCentreY() - captionHeight / 2.0f + 1.0f,
                                        static_cast<float> (captionWidth), captionHeight),
                juce::Justification::centredLeft, true);
}

void makeGreyscaleSnapshot (juce::Component& component, juce::Graphics& g, juce::Rectangle<int> area, bool& takingSnapshot)
{
    takingSnapshot = true;
    auto image = component.createComponentSnapshot (area, true, 1.0f);
    takingSnapshot = false;

    if (! image.isValid())
        return;

    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < pixels.height; ++y)
        {
            for (int x = 0; x < pixels.width; ++x)
            {
                if (image.getFormat() == juce::Image::RGB)
                {
                    auto* p = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
                    const auto grey = static_cast<juce::uint8> ((p->getRed() + p->getGreen() + p->getBlue()) / 3);
                    p->setARGB (255, grey, grey, grey);
                }
                else if (image.getFormat() == juce::Image::ARGB)
                {
                    auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                    const int a = p->getAlpha();
                    const int sum = p->getRed() + p->getGreen() + p->getBlue();
                    const auto grey = static_cast<juce::uint8> (a > 0 && a < 255 ? (a * (sum * 255 / (3 * a)) + 127) >> 8 : sum / 3);
                    p->setARGB (static_cast<juce::uint8> (a), grey, grey, grey);
                }
            }
        }
    }

    g.drawImage (image, area.toFloat());
}

juce::NormalisableRange<double> makeLogRange (double minimum, double maximum)
{
    return { minimum, maximum,
             [] (double start, double end, double proportion) { return start * std::pow (end / start, proportion); },
             [] (double start, double end, double value) { return std::log (value / start) / std::log (end / start); },
             nullptr };
}

void makeSliderAttachment (std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& owner,
                           juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Slider& slider)
{
    owner = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
}

void makeComboAttachment (std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& owner,
                          juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::ComboBox& combo)
{
    owner = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, parameterId, combo);
}

void makeButtonAttachment (std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& owner,
                           juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Button& button)
{
    owner = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, parameterId, button);
}
} // namespace sorbel
