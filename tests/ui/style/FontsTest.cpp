/*
 * Checks that the embedded typefaces, the functions that make fonts from them and the
 * look-and-feel that hands fonts out by role agree with one another. Identity is tested by
 * comparing typeface pointers, which works because a face is created once per process. Shape is
 * tested against JUCE's own reading of the font files and by rendering one sample text in
 * different fonts and counting pixels that differ. The look-and-feel tests then ask for fonts by
 * component and measure the colour a label is drawn in.
 */
#include "StyleTestSupport.h"

#include "ui/style/Fonts.h"
#include "support/AllocationCounter.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
TEST (Fonts, EmbeddedTypefacesAreTheNamedFonts)
{
    // The names are those of the families, so both weights of a family report the same one; the
    // weights are told apart by pointer further down.
    const std::pair<juce::Typeface::Ptr, const char*> faces[] = {
        { oxaniumMediumTypeface(), "Oxanium" },
        { oxaniumSemiBoldTypeface(), "Oxanium" },
        { sometypeMonoRegularTypeface(), "Sometype Mono" },
        { sometypeMonoMediumTypeface(), "Sometype Mono" },
        { michromaTypeface(), "Michroma" },
    };
    for (const auto& [face, name] : faces)
    {
        ASSERT_NE (face, nullptr) << name;
        EXPECT_EQ (face->getName(), juce::String (name));
    }

    EXPECT_EQ (oxaniumMediumTypeface(), oxaniumMediumTypeface()) << "created once per process";
    EXPECT_NE (oxaniumMediumTypeface(), oxaniumSemiBoldTypeface());
}

TEST (Fonts, MakersGiveTheWeightAsked)
{
    const auto regular = makeUiFont (12.0f), semibold = makeUiFont (12.0f, true);
    EXPECT_FLOAT_EQ (regular.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (semibold.getHeight(), 12.0f);
    EXPECT_EQ (regular.getTypefacePtr(), oxaniumMediumTypeface());
    EXPECT_EQ (semibold.getTypefacePtr(), oxaniumSemiBoldTypeface());

    EXPECT_EQ (makeMonoFont (11.0f).getTypefacePtr(), sometypeMonoRegularTypeface());
    EXPECT_EQ (makeMonoFont (11.0f, true).getTypefacePtr(), sometypeMonoMediumTypeface());
    EXPECT_FLOAT_EQ (makeMonoFont (11.0f, true).getHeight(), 11.0f);
}

TEST (Fonts, DefaultFontNamesResolveToTheEmbeddedFaces)
{
    // Has to exist before the first font below, since default names are resolved through the
    // look-and-feel in force at that time.
    sorbel::test::ScopedMasteringDefault installed;

    EXPECT_EQ (juce::Font (12.0f).getTypefacePtr(), oxaniumMediumTypeface());
    // The default monospaced name also leads to the medium interface face, not to the embedded
    // mono face; code that wants the mono face has to ask makeMonoFont.
    EXPECT_EQ (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain).getTypefacePtr(),
               oxaniumMediumTypeface());
    EXPECT_EQ (juce::Font ("Michroma", 12.0f, juce::Font::plain).getTypefacePtr(), michromaTypeface());

    // An installed system face stays itself.
    const auto systemNames = juce::Font::findAllTypefaceNames();
    ASSERT_FALSE (systemNames.isEmpty());
    // Whichever face the machine lists first will do: the point is that a name the system knows is
    // not replaced by an embedded face.
    const auto systemFont = juce::Font (systemNames[0], 12.0f, juce::Font::plain);
    EXPECT_EQ (systemFont.getTypefacePtr()->getName(), systemNames[0]);

    // A restyled embedded font keeps its family.
    EXPECT_EQ (makeUiFont (12.0f).boldened().getTypefacePtr(), oxaniumSemiBoldTypeface());
}

// The embedded faces read their font files themselves; JUCE's own typeface for the same file is
// the reference for what every glyph must look like: the same outline and the same advance.
TEST (Fonts, EveryGlyphOfAFacesFirstFileIsTheOneJuceReadsFromThatFile)
{
    const auto fonts = juce::File (sorbel::test::testDataFolder()).getParentDirectory().getParentDirectory().getChildFile ("resources/fonts");
    const std::pair<juce::Typeface::Ptr, const char*> faces[] = {
        { oxaniumMediumTypeface(), "Oxanium-Medium.ttf" },
        { oxaniumSemiBoldTypeface(), "Oxanium-SemiBold.ttf" },
        { sometypeMonoRegularTypeface(), "SometypeMono-Regular.ttf" },
        { sometypeMonoMediumTypeface(), "SometypeMono-Medium.ttf" },
        { michromaTypeface(), "Michroma-Regular.ttf" },
    };

    for (const auto& [face, fileName] : faces)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (fonts.getChildFile (fileName).loadFileAsData (data)) << fileName;
        // Built from the file's bytes and not looked up by name, so the reference cannot turn out
        // to be the embedded face itself.
        const auto reference = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        ASSERT_NE (reference, nullptr) << fileName;
        ASSERT_NE (face, nullptr) << fileName;

        EXPECT_EQ (face->getName(), reference->getName()) << fileName;
        EXPECT_EQ (face->getStyle(), reference->getStyle()) << fileName;
        EXPECT_FLOAT_EQ (face->getAscent(), reference->getAscent()) << fileName;

        // A character the file lacks reads back as its missing-glyph shape; those are the other
        // files' to give.
        juce::Path missing;
        // U+FFFF is a noncharacter in Unicode, so asking for it yields the shape the file draws
        // for characters it does not have. It must not be empty, or the comparison in the loop
        // could not recognise such characters.
        reference->getOutlineForGlyph (0xffff, missing);
        EXPECT_FALSE (missing.isEmpty()) << fileName;

        int compared = 0;
        // Starts after the space, which has no outline to compare, and ends with Latin Extended-B
        // at U+024F.
        for (juce::juce_wchar c = 0x21; c < 0x250; ++c)
        {
            juce::Path expected, actual;
            // Characters the reference file lacks are left out, because the embedded face may take
            // those from another file and rightly differ.
            if (! reference->getOutlineForGlyph (static_cast<int> (c), expected) || expected == missing)
                continue;
            ++compared;
            const auto text = juce::String::charToString (c);
            ASSERT_TRUE (face->getOutlineForGlyph (static_cast<int> (c), actual)) << fileName << " U+" << juce::String::toHexString (static_cast<int> (c));
            EXPECT_TRUE (actual == expected) << fileName << " U+" << juce::String::toHexString (static_cast<int> (c));
            EXPECT_FLOAT_EQ (face->getStringWidth (text), reference->getStringWidth (text)) << fileName << " U+" << juce::String::toHexString (static_cast<int> (c));
        }
        // Keeps the loop from passing without work: if nearly every character were skipped, no
        // glyph would have been compared.
        EXPECT_GT (compared, 150) << fileName;

        juce::Path expectedMissing, actualMissing;
        // Uses another noncharacter than the reference did, so the shape must come from the
        // general rule for unknown characters.
        face->getOutlineForGlyph (0xfffe, actualMissing);
        EXPECT_TRUE (actualMissing == missing) << fileName << ": a character no file has draws the first file's missing glyph";
    }
}

// The text, its position and the image size are fixed, so two samples differ just by the font. The
// text mixes capitals, digits and letters with descenders to give the faces many places to differ.
juce::Image renderSample (const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, 360, 40, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawText ("SORBEL 0123 kHz Wg", 4, 0, 352, 40, juce::Justification::centredLeft, false);
    return image;
}

// Looks at alpha alone, which is enough because the samples are black on a transparent image.
// Differences up to 32 are passed over, so slightly different antialiasing does not count as
// another font.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::abs (a.getPixelAt (x, y).getAlpha() - b.getPixelAt (x, y).getAlpha()) > 32)
                ++count;
    return count;
}

TEST (Fonts, RenderedGlyphsAreTheEmbeddedFontsNotTheFallback)
{
    // JUCE's own choice for a sans-serif font with no look-and-feel of ours installed.
    juce::Typeface::clearTypefaceCache();
    // Rendered after the typeface cache is cleared, so that a face resolved in an earlier test is
    // not picked up again as the fallback.
    const auto fallback = renderSample (juce::Font (24.0f));

    const std::pair<juce::Font, const char*> fonts[] = {
        { makeUiFont (24.0f), "font-oxanium-medium.png" },
        { makeUiFont (24.0f, true), "font-oxanium-semibold.png" },
        { makeMonoFont (24.0f), "font-sometype-mono-regular.png" },
        { makeMonoFont (24.0f, true), "font-sometype-mono-medium.png" },
        { juce::Font (michromaTypeface()).withHeight (24.0f), "font-michroma.png" },
    };

    // Kept in the same order as the fonts, since the pair loop below uses one index for both. Five
    // images make ten pairs, and the limit there is 40 and not 400 because two weights of one
    // family differ far less than two families.
    std::vector<juce::Image> images;
    for (const auto& [font, name] : fonts)
    {
        images.push_back (renderSample (font));
        sorbel::test::writePng (images.back(), name);
        EXPECT_GT (differingPixels (images.back(), fallback), 400) << name << " looks like the fallback font";
    }
    sorbel::test::writePng (fallback, "font-fallback.png");

    // Each face differs from the others too: the weights are not one face drawn twice.
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j)
            EXPECT_GT (differingPixels (images[i], images[j]), 40) << fonts[i].second << " vs " << fonts[j].second;

    // The mono face really is monospaced, the caption face is not.
    const auto mono = makeMonoFont (24.0f);
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("iiii"), mono.getStringWidthFloat ("WWWW"));
    const auto ui = makeUiFont (24.0f);
    EXPECT_LT (ui.getStringWidthFloat ("iiii"), ui.getStringWidthFloat ("WWWW"));
}

// The makers hand out copies of fonts they keep: each must draw exactly what a font made anew from
// the face at that height draws, whatever was asked before it and whatever a caller did to an
// earlier copy, and asking again for a kept one takes no heap block.
TEST (Fonts, KeptFontsDrawAsFontsMadeAnew)
{
    // The makers are held as plain function pointers, which carry no default arguments, so the
    // weight has to be passed in each call.
    struct Case
    {
        juce::Font (*make) (float, bool);
        bool weight;
        juce::Typeface::Ptr face;
        const char* name;
    };
    const Case cases[] = {
        { makeUiFont, false, oxaniumMediumTypeface(), "ui medium" },
        { makeUiFont, true, oxaniumSemiBoldTypeface(), "ui semibold" },
        { makeMonoFont, false, sometypeMonoRegularTypeface(), "mono regular" },
        { makeMonoFont, true, sometypeMonoMediumTypeface(), "mono medium" },
    };
    // More heights than the makers keep, so that later rounds find some evicted.
    const float heights[] = { 7.5f, 9.0f, 9.5f, 10.0f, 11.0f, 11.5f, 12.0f, 13.5f, 24.0f };

    // Repeats the same 36 combinations of maker, weight and height three times: the first round
    // meets fonts not asked for before in this test, later ones meet both kept and evicted ones.
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases)
            for (const auto height : heights)
            {
                // Built straight from the face, past the makers, so a wrongly kept font cannot
                // spoil the expected image too.
                const auto expected = renderSample (juce::Font (c.face).withHeight (height));
                auto font = c.make (height, c.weight);
                const auto actual = renderSample (font);
                // This coarse count stops the test with one short message when the face or size is
                // wrong; the loop after it then demands equal colour values in every pixel.
                ASSERT_EQ (differingPixels (actual, expected), 0) << c.name << " at " << height << ", round " << round;
                for (int y = 0; y < expected.getHeight(); ++y)
                    for (int x = 0; x < expected.getWidth(); ++x)
                        ASSERT_EQ (actual.getPixelAt (x, y).getARGB(), expected.getPixelAt (x, y).getARGB())
                            << c.name << " at " << height << ", round " << round << ", pixel " << x << "," << y;

                // A caller changing its copy changes neither the kept font nor the next copy.
                font.setHeight (height * 2.0f + 1.0f);
                font.setBold (true);
                // The copy just changed had both its height and its style altered, so a maker that
                // shared state with its callers would now return the wrong height, face or style
                // name.
                const auto again = c.make (height, c.weight);
                EXPECT_FLOAT_EQ (again.getHeight(), height) << c.name;
                EXPECT_EQ (again.getTypefacePtr(), c.face) << c.name;
                EXPECT_EQ (again.getTypefaceStyle(), juce::Font (c.face).withHeight (height).getTypefaceStyle()) << c.name;
            }

    // This first call makes sure the font is kept. The counter is created after it, so it sees the
    // allocations of the second request and not those of building the font.
    const auto first = makeMonoFont (11.0f);
    const sorbel::test::ScopedAllocationCount allocations;
    const auto second = makeMonoFont (11.0f);
    EXPECT_EQ (allocations.count(), 0u) << "a kept font is handed out without a heap block";
    EXPECT_TRUE (second == first);
}
} // namespace

namespace
{
TEST (Fonts, LookAndFeelGettersChooseFontsByRole)
{
    MasteringLookAndFeel lookAndFeel;
    // A font matches if it uses the very same typeface object and its height is within a
    // thousandth, which absorbs the rounding of sizes kept as floating-point values.
    const auto same = [] (const juce::Font& font, juce::Typeface::Ptr face, float height)
    { return font.getTypefacePtr() == face && std::abs (font.getHeight() - height) < 0.001f; };

    juce::TextButton button;
    // The same button is asked three times with properties added in between: 9.5 without any, then
    // the 13.5 from dlgFont, then 15 once bigCaption is set although dlgFont is still there.
    EXPECT_TRUE (same (lookAndFeel.getTextButtonFont (button, 40), oxaniumMediumTypeface(), 9.5f));
    button.getProperties().set ("dlgFont", 13.5);
    EXPECT_TRUE (same (lookAndFeel.getTextButtonFont (button, 40), oxaniumMediumTypeface(), 13.5f));
    button.getProperties().set ("bigCaption", true);
    EXPECT_TRUE (same (lookAndFeel.getTextButtonFont (button, 40), oxaniumMediumTypeface(), 15.0f)) << "bigCaption wins";

    juce::ComboBox combo;
    // The labels are alike except for their parent: inside a combo box a label gets the interface
    // face at 9.5, on its own the mono face at 11.
    juce::Label inCombo, alone;
    combo.addAndMakeVisible (inCombo);
    EXPECT_TRUE (same (lookAndFeel.getLabelFont (inCombo), oxaniumMediumTypeface(), 9.5f));
    EXPECT_TRUE (same (lookAndFeel.getLabelFont (alone), sometypeMonoRegularTypeface(), 11.0f));
    EXPECT_TRUE (same (lookAndFeel.getComboBoxFont (combo), oxaniumMediumTypeface(), 9.5f));
    EXPECT_TRUE (same (lookAndFeel.getPopupMenuFont(), oxaniumMediumTypeface(), 12.0f));
    EXPECT_TRUE (same (lookAndFeel.getAlertWindowTitleFont(), oxaniumSemiBoldTypeface(), 16.0f));
    EXPECT_TRUE (same (lookAndFeel.getAlertWindowMessageFont(), sometypeMonoRegularTypeface(), 11.5f));
    EXPECT_TRUE (same (lookAndFeel.getAlertWindowFont(), sometypeMonoRegularTypeface(), 11.5f));
    EXPECT_EQ (lookAndFeel.getAlertWindowButtonHeight(), 32);
}

TEST (Fonts, LabelWithoutItsOwnColourIsDrawnInTheMappedLabelColour)
{
    MasteringLookAndFeel lookAndFeel;
    // No text colour is set on the label, so the colour measured below has to come from the
    // look-and-feel.
    juce::Label label ({}, "HHHH");
    label.setLookAndFeel (&lookAndFeel);
    label.setSize (80, 20);

    // Drawn four times larger, so that the stems hold fully covered pixels.
    const auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 4.0f);
    int maxAlpha = 0, maxRed = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            maxAlpha = std::max (maxAlpha, (int) c.getAlpha());
            // Colour is stored multiplied by alpha, so red recovered from a faint edge pixel is
            // imprecise. Pixels above 0xD0 are close to the full text alpha of 0xE6 and give a
            // usable value.
            if (c.getAlpha() > 0xD0)
                maxRed = std::max (maxRed, (int) c.getRed());
        }

    EXPECT_NEAR (maxAlpha, 0xE6, 1);
    EXPECT_NEAR (maxRed, 0xBA, 2) << "skin colour 13 greyed by the near-white rule";
    // Detaches the label before the two objects are destroyed, so it never refers to a
    // look-and-feel that is going away.
    label.setLookAndFeel (nullptr);
}
} // namespace
