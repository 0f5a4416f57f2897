// Text for the editor: every character the editor displays has a glyph in every embedded face, and
// text in every face can be drawn from the message thread and two drawing threads at once.
//
// The thread test is meant for the ThreadSanitizer build as well (docs/DEVELOPING.md, sanitizer section): there
// any race in the typefaces or the renderers is a report, and the run fails.

#include "StyleTestSupport.h"
#include "support/GaugePictures.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/raster/OffThreadGraphics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace sorbel;

namespace
{
// The editor's own texts that go beyond ASCII (captions, tips, readouts and menu items), and the
// characters that panels compose into readouts (minus sign, dashes, ellipsis, comparisons, arrows,
// micro sign), and every printable ASCII character.
const char* const displayTexts[] = {
    u8"•",
    u8"↕ volume",
    u8"↔ freq",
    u8"×",
    u8"Analog model — smooth, broad",
    u8"Analog model — tighter edge",
    u8"SIDE±", u8"L±", u8"R±",
    u8"  —  MODE: ",
    u8"Ø\u2009\u2009OFF", u8"Ø\u2009\u2009L", u8"Ø\u2009\u2009R", u8"Ø\u2009\u2009LR",
    u8"–", u8"M↑", u8"S↑", u8"↑", u8"↓",
    u8"–∞", u8"-∞",
    u8"SOLO: hear only what WIDE adds — WING-SHARE's Side / MONO FADE's fold",
    u8"MONO SAFE — correlation-safe auto-width guard",
    u8"HQ: 2× oversample this unit (cleaner, adds latency)",
    u8"Master power — turns the whole plugin on / off",
    u8"Master power · switches all of SORBEL on or off",
    u8"Display size · 80 – 200 % or full screen",
    u8"Input gain · level into SORBEL, ±18 dB",
    u8"ZOOM · goniometer size: ½, ×1, ×2 or ×4",
    u8"−6.0 dB", u8"…", u8"≥ 0", u8"≤ −1", u8"→", u8"µs",
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
};

struct Face
{
    juce::Typeface::Ptr typeface;
    const char* name;
};

std::vector<Face> embeddedFaces()
{
    return { { oxaniumMediumTypeface(), "Oxanium Medium" },
             { oxaniumSemiBoldTypeface(), "Oxanium SemiBold" },
             { sometypeMonoRegularTypeface(), "Sometype Mono Regular" },
             { sometypeMonoMediumTypeface(), "Sometype Mono Medium" },
             { michromaTypeface(), "Michroma" } };
}

// The shape a face draws for a character it does not have: a private-use character no face maps.
juce::Path missingGlyphShape (juce::Typeface& typeface)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (0xe000), glyphs, offsets);
    juce::Path shape;
    if (! glyphs.isEmpty())
        typeface.getOutlineForGlyph (glyphs.getFirst(), shape);
    return shape;
}

TEST (TextCoverage, EveryDisplayedCharacterHasItsOwnGlyphInEveryFace)
{
    for (const auto& face : embeddedFaces())
    {
        ASSERT_NE (face.typeface, nullptr) << face.name;
        const auto missing = missingGlyphShape (*face.typeface);
        ASSERT_FALSE (missing.isEmpty()) << face.name << ": the missing-glyph shape must be visible to be told apart";

        for (const auto* utf8 : displayTexts)
        {
            const auto text = juce::String::fromUTF8 (utf8);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face.typeface->getGlyphPositions (text, glyphs, offsets);
            ASSERT_EQ (glyphs.size(), text.length()) << face.name << ": " << utf8;

            for (int i = 0; i < text.length(); ++i)
            {
                const auto c = text[i];
                juce::Path shape;
                face.typeface->getOutlineForGlyph (glyphs[i], shape);
                const auto what = juce::String (face.name) + ": U+" + juce::String::toHexString ((int) c).toUpperCase()
                                  + " in \"" + text + "\"";

                EXPECT_FALSE (shape == missing) << what << " is drawn as the missing glyph";
                EXPECT_GT (offsets[i + 1] - offsets[i], 0.0f) << what << " has no advance";
                if (c != ' ' && c != 0x2009)
                {
                    EXPECT_FALSE (shape.isEmpty()) << what << " draws nothing";
                }
            }
        }
    }
}

TEST (TextCoverage, SymbolsFromTheSymbolFaceSitWithTheFacesOwnGlyphs)
{
    // "∞" comes from the symbol face: scaled to the face's em it is about as tall as a lower-case
    // letter and stands on the baseline, and in the monospaced faces it keeps the digits' cell.
    for (const auto& face : embeddedFaces())
    {
        const auto font = juce::Font (face.typeface).withHeight (100.0f);
        juce::GlyphArrangement infinity, x;
        infinity.addLineOfText (font, juce::String::fromUTF8 (u8"∞"), 0.0f, 0.0f);
        x.addLineOfText (font, "x", 0.0f, 0.0f);
        const auto symbolBounds = infinity.getBoundingBox (0, 1, true);
        const auto xBounds = x.getBoundingBox (0, 1, true);

        EXPECT_GT (symbolBounds.getHeight(), 0.5f * xBounds.getHeight()) << face.name;
        EXPECT_LT (symbolBounds.getHeight(), 1.6f * xBounds.getHeight()) << face.name;
        EXPECT_NEAR (symbolBounds.getBottom(), xBounds.getBottom(), 0.15f * xBounds.getHeight()) << face.name;
    }

    for (const auto& font : { makeMonoFont (20.0f), makeMonoFont (20.0f, true) })
        for (const auto* utf8 : { u8"∞", u8"↕", u8"≥", u8"→" })
            EXPECT_FLOAT_EQ (font.getStringWidthFloat (juce::String::fromUTF8 (utf8)), font.getStringWidthFloat ("0")) << utf8;
}

// One picture of every display text in every face, in the ways the painters draw text: plain lines
// at fractional positions, cap-centred captions (which shrink to fit), and fixed-width numbers.
void drawAllTexts (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    float y = 12.0f;
    const float heights[] = { 9.5f, 11.0f, 14.0f };
    for (const auto& face : embeddedFaces())
        for (const auto height : heights)
        {
            const auto font = juce::Font (face.typeface).withHeight (height);
            g.setFont (font);
            float x = 2.25f;
            for (const auto* utf8 : displayTexts)
            {
                const auto text = juce::String::fromUTF8 (utf8);
                g.drawSingleLineText (text, juce::roundToInt (x), juce::roundToInt (y));
                drawCapCentredText (g, text, { juce::roundToInt (x), juce::roundToInt (y) + 2, 60, 12 }, font);
                x += 70.0f;
            }
            drawFixedWidthNumber (g, -12.34, { x, y - 10.0f, 60.0f, 14.0f }, font, true);
            y += height * 2.5f;
        }
}

juce::Image blankPicture()
{
    return juce::Image (juce::Image::ARGB, 2900, 620, true, juce::SoftwareImageType());
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pa.height; ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), static_cast<size_t> (pa.width * pa.pixelStride)) != 0)
            return false;
    return true;
}

TEST (TextThreads, EveryFaceDrawsFromTheMessageThreadAndTwoDrawingThreadsAtOnce)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    constexpr int rounds = 6;
    std::atomic<int> waiting { 3 };
    const auto startTogether = [&waiting] {
        waiting.fetch_sub (1);
        while (waiting.load() > 0)
            std::this_thread::yield();
    };

    // Every picture is kept and compared afterwards with one the message thread draws alone: the
    // threads start together on glyphs this process may not have drawn yet.
    std::vector<std::vector<juce::Image>> workerPictures (2);
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back ([&, w] {
            startTogether();
            for (int round = 0; round < rounds; ++round)
            {
                auto picture = blankPicture();
                {
                    OffThreadRenderer renderer (picture);
                    juce::Graphics g (renderer);
                    drawAllTexts (g);
                }
                workerPictures[(size_t) w].push_back (picture);
            }
        });

    startTogether();
    std::vector<juce::Image> messagePictures;
    for (int round = 0; round < rounds; ++round)
    {
        messagePictures.push_back (blankPicture());
        juce::Graphics g (messagePictures.back());
        drawAllTexts (g);
    }

    for (auto& worker : workers)
        worker.join();

    // What the message thread draws alone, through JUCE's own renderer (and its glyph cache).
    auto reference = blankPicture();
    {
        juce::Graphics g (reference);
        drawAllTexts (g);
    }
    sorbel::test::writePng (reference, "text-all-faces.png");

    for (const auto& picture : messagePictures)
        EXPECT_TRUE (samePixels (picture, reference)) << "the message thread's own pictures differ";
    for (size_t w = 0; w < workerPictures.size(); ++w)
        for (const auto& picture : workerPictures[w])
            if (! samePixels (picture, reference))
            {
                ADD_FAILURE() << "drawing thread " << w << " drew other pixels than the message thread";
                sorbel::test::writePng (picture, "text-all-faces-thread-" + juce::String ((int) w) + ".png");
                break;
            }
}

TEST (TextThreads, ScaledAndTranslatedOffThreadTextMatchesTheMessageThread)
{
    // The gauges draw with their render scale applied and origins moved by the painters.
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        juce::Image pictures[2] = { juce::Image (juce::Image::ARGB, 300, 60, true, juce::SoftwareImageType()),
                                    juce::Image (juce::Image::ARGB, 300, 60, true, juce::SoftwareImageType()) };
        const auto paint = [scale] (juce::Graphics& g) {
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setOrigin (3, 2);
            g.setColour (juce::Colours::white);
            g.setFont (makeMonoFont (11.0f, true));
            g.drawText (juce::String::fromUTF8 (u8"–∞ LUFS −12.3"), juce::Rectangle<float> (0.4f, 0.3f, 160.0f, 14.0f),
                        juce::Justification::centredLeft, false);
            drawCapCentredText (g, "TRUE PEAK", { 0, 16, 90, 12 }, makeUiFont (9.5f, true));
        };
        {
            juce::Graphics g (pictures[0]);
            paint (g);
        }
        {
            OffThreadRenderer renderer (pictures[1]);
            juce::Graphics g (renderer);
            paint (g);
        }
        EXPECT_TRUE (samePixels (pictures[0], pictures[1])) << "scale " << scale;
    }
}
// The gauges' figures laid out once per cell and kept (TextLineCache) against JUCE's drawing of the
// same figures through its own renderer: frames of changing values, with and without a plus sign,
// in three fonts, at three scales, on fractional origins, in both formats.
TEST (TextThreads, FiguresFromKeptLayoutsAreJucesPixelForPixel)
{
    const double values[] = { 0.0, -0.04, 5.5, -12.3, 10.0, 99.94, -99.9, 3.14, -3.14, 0.06, 47.2, -0.6, 5.5, 12.0 };
    const juce::Font fonts[] = { makeMonoFont (9.0f, true), makeMonoFont (12.0f, true), makeUiFont (9.5f) };
    int framesChecked = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto scale : { 1.0f, 1.25f, 2.0f })
        {
            GlyphShapeCache shapes;
            TextLineCache lines;
            for (const auto& font : fonts)
                for (const bool plus : { false, true })
                    for (const auto value : values)
                    {
                        const int w = static_cast<int> (std::ceil (80.0f * scale)), h = static_cast<int> (std::ceil (24.0f * scale));
                        juce::Image pictures[2] = { juce::Image (format, w, h, true, juce::SoftwareImageType()),
                                                    juce::Image (format, w, h, true, juce::SoftwareImageType()) };
                        const auto paint = [&] (juce::Graphics& g)
                        {
                            g.addTransform (juce::AffineTransform::scale (scale));
                            g.setColour (juce::Colour (0xffe8e4d0));
                            drawFixedWidthNumber (g, value, { 3.3f, 2.6f, 70.0f, 17.0f }, font, plus);
                        };
                        {
                            juce::Graphics g (pictures[0]);
                            paint (g);
                        }
                        {
                            OffThreadRenderer renderer (pictures[1], &shapes);
                            renderer.setTextLines (&lines);
                            juce::Graphics g (renderer);
                            paint (g);
                        }
                        ASSERT_TRUE (samePixels (pictures[0], pictures[1]))
                            << "value " << value << ", plus " << plus << ", font " << font.getHeight() << ", scale " << scale
                            << ", format " << static_cast<int> (format);
                        ++framesChecked;
                    }
            // The cells were kept and drawn again, not laid out anew every frame.
            EXPECT_GT (lines.size(), 10u);
            EXPECT_LE (lines.size(), TextLineCache::maxLines);
        }
    EXPECT_EQ (framesChecked, 2 * 3 * 3 * 2 * 14);
}

// Kept lines drawn again from the stamps of their glyph fills against JUCE's drawing of the same
// texts through its own renderer, over noise (so that every blend shows), frame after frame in
// clips that change under them: the whole picture, a text cut by the picture's edge, a clip that
// cuts a text and one that holds it with rectangles taken out elsewhere; light colours (whose
// coverage the renderer raises) and dark translucent ones; both formats, three scales.
TEST (TextThreads, TextsDrawnFromGlyphStampsAreJucesPixelForPixel)
{
    struct Text
    {
        const char* text;
        juce::Rectangle<float> area;
        juce::Justification justification;
    };
    const Text texts[] = { { "RMS", { 2.0f, 30.0f, 24.0f, 10.0f }, juce::Justification::centred },
                           { "TGT", { 60.0f, 10.3f, 20.0f, 8.0f }, juce::Justification::centredRight },
                           { "-12.5", { 40.0f, 33.0f, 30.0f, 9.0f }, juce::Justification::centredLeft } }; // cut by the bottom edge
    // Clips in the picture's units: all of it, one that cuts the first text, and the picture less
    // rectangles that miss every text.
    const auto clipFor = [] (int which, juce::Graphics& g)
    {
        if (which == 1)
            g.reduceClipRegion (0, 0, 14, 40);
        if (which == 2)
        {
            g.excludeClipRegion ({ 30, 0, 6, 40 });
            g.excludeClipRegion ({ 0, 0, 28, 5 });
        }
    };
    const int clipSequence[] = { 0, 0, 1, 1, 0, 2, 2, 1, 0, 2, 0, 0 };
    const juce::Colour colours[] = { juce::Colour (0xfff3f3f2), juce::Colour (0x8c5a5e66) };

    int framesChecked = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto scale : { 1.0f, 1.5f, 2.0f })
            for (const auto colour : colours)
            {
                GlyphShapeCache shapes;
                TextLineCache lines;
                const auto noise = sorbel::test::premultipliedNoise (format, static_cast<int> (std::ceil (90.0f * scale)),
                                                                     static_cast<int> (std::ceil (40.0f * scale)), 7u);
                for (const int clip : clipSequence)
                {
                    const auto paint = [&] (juce::Graphics& g, bool kept)
                    {
                        g.addTransform (juce::AffineTransform::scale (scale));
                        clipFor (clip, g);
                        g.setColour (colour);
                        g.setFont (makeMonoFont (8.0f, true));
                        for (const auto& text : texts)
                        {
                            if (kept)
                                lines.drawText (g, text.text, text.area, text.justification);
                            else
                                g.drawText (text.text, text.area, text.justification, false);
                        }
                    };
                    juce::Image pictures[2] = { noise.createCopy(), noise.createCopy() };
                    {
                        juce::Graphics g (pictures[0]);
                        paint (g, false);
                    }
                    {
                        OffThreadRenderer renderer (pictures[1], &shapes);
                        juce::Graphics g (renderer);
                        paint (g, true);
                    }
                    ASSERT_TRUE (samePixels (pictures[0], pictures[1]))
                        << "clip " << clip << ", frame " << framesChecked << ", scale " << scale << ", format " << static_cast<int> (format)
                        << ", colour " << colour.toDisplayString (true);
                    ++framesChecked;
                }
                // Half the texts drawn came from their stamps (the others were cut by a clip
                // other than the one they were stamped in).
                EXPECT_GE (lines.getStampsPlayed(), 15);
            }
    EXPECT_EQ (framesChecked, 2 * 3 * 2 * 12);
}

} // namespace
