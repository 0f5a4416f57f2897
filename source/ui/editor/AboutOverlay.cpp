/*
 * Draws a fixed-size card over a darkened backdrop and reports presses that land beside it. The
 * card's constructor decodes the emblem, brings it to one size and turns it into an ink mask, so
 * paint() has only to draw the result; when decoding fails, paint() writes two characters instead.
 * The overlay holds the card as a child, so the backdrop and shadow it paints come out beneath it.
 * It does not close itself: a press outside the card queues the callback given at construction.
 */
#include "ui/editor/AboutOverlay.h"

#include "ui/editor/LogoText.h"

#include <SorbelAboutData.h>

namespace sorbel
{
namespace
{
constexpr juce::uint32 ink = 0xff1a1a1c, grey = 0xff6b6b6e, paper = 0xfff5f4f1, edge = 0x8cea6a1c, product = 0xffb71d16;
const char* const versionText = "1.0.7";
const char* const yearText = "2026";
const char* const noticeText = "Built with JUCE. Typefaces under the SIL Open Font Licence.";
// The fallback emblem's two characters: "sorbet" in the old Japanese reading.
const char* const emblemWord = "\xe6\xb0\xb7\xe8\x8f\x93";
const char* const nameNote = "SORBEL: a sorbet clears the palate between courses.";
const char* const nameParagraph = "Like a sorbet, a master should leave the music fresher than it found it: "
                                  "nothing heavy added, only clarity, balance and a clean finish.";

// A font by family name, or the platform's substitute when no such family is installed. Asked
// for a family it cannot find, JUCE makes an empty typeface that borrows each glyph from its
// fallback font but lays the line out with metrics that are not that font's; drawn after the
// zoomed editor had filled the glyph cache, words of one line came out at another weight and
// height. The substitute is a font the look-and-feel really resolves.
juce::Font fontNamed (const juce::String& name, float height, int style, const juce::String& substitute)
{
    // Read on the first call and kept for the life of the process, so paint() does not search the
    // system's fonts each time; a font installed later is not noticed.
    static const auto installed = juce::Font::findAllTypefaceNames();
    return juce::Font (installed.contains (name) ? name : substitute, height, style);
}
} // namespace

//==================================================================================================
juce::Image AboutComponent::makeInkMask (const juce::Image& source)
{
    juce::Image mask (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
    const auto colour = juce::Colour::fromFloatRGBA (0.07f, 0.07f, 0.08f, 1.0f);
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
        {
            const float v = source.getPixelAt (x, y).getBrightness();
            // Brightness of 0.8 and above gives alpha 0, so paper drops out; the 1.35 gain makes
            // strokes fully opaque from about 0.21 down. A mid grey of 0.5 gives 0.3 / 0.8 * 1.35,
            // about 0.51. The clamp is needed because white comes out near -0.34 and black at
            // 1.35.
            const float alpha = juce::jlimit (0.0f, 1.0f, (1.0f - v - 0.2f) / 0.8f * 1.35f);
            mask.setPixelAt (x, y, colour.withAlpha (alpha));
        }
    return mask;
}

AboutComponent::AboutComponent()
{
    auto image = juce::ImageCache::getFromMemory (SorbelAboutData::emblem_png, SorbelAboutData::emblem_pngSize);
    if (image.isValid())
    {
        if (image.getWidth() != emblemWidth || image.getHeight() != emblemHeight)
        {
            // Stretched to both sides without keeping the proportions, and drawn into a new image
            // because the one from ImageCache is shared with its other users.
            juce::Image scaled (juce::Image::ARGB, emblemWidth, emblemHeight, true);
            juce::Graphics g (scaled);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (image, scaled.getBounds().toFloat());
            image = scaled;
        }
        emblem = makeInkMask (image);
    }
    setSize (cardWidth, cardHeight);
}

void AboutComponent::paint (juce::Graphics& g)
{
    using namespace sorbel;
    const float w = static_cast<float> (getWidth());
    g.fillAll (juce::Colour (paper));
    g.setColour (juce::Colour (edge));
    g.drawRect (getLocalBounds().toFloat(), 1.2f);

    // The logo, centred as one group: the maker's two words over each other, a rule, the product.
    const auto makerFont = makeLogoFont (27.9f), smallFont = makeLogoFont (12.555f), productFont = makeLogoFont (55.8f);
    // The spacings go with the font sizes: 6.138 is 0.22 of 27.9 and 4.2687 is 0.34 of 12.555. A
    // change of size needs new values here; only the product's follows its font.
    const float makerExtra = 6.138f, smallExtra = 4.2687f, productExtra = 0.17f * productFont.getHeight();
    const float mw = juce::jmax (trackedTextWidth (makerFont, makerWord, makerExtra), trackedTextWidth (smallFont, smallWord, smallExtra));
    const float wc = trackedTextWidth (productFont, productWord, productExtra);
    // Measured first so that the group can be centred as a whole. With mw 100 and wc 200 on the
    // 440-pixel card, total is 344.4 and left 47.8; the rule stands at 169.5, the product starts
    // at 192.2 and ends at 392.2, again 47.8 from the edge.
    const float total = mw + 21.7f + 1.0f + 21.7f + wc;
    const float left = w / 2.0f - total / 2.0f;
    drawTrackedText (g, makerFont, makerWord, { left, 25.81125f, mw, 27.9f }, makerExtra, juce::Colour (ink), juce::Justification::centred);
    drawTrackedText (g, smallFont, smallWord, { left, 53.63375f, mw, 12.555f }, smallExtra, juce::Colour (grey), juce::Justification::centred);
    g.setColour (juce::Colour (ink).withAlpha (static_cast<juce::uint8> (0x4c)));
    g.fillRect (juce::Rectangle<float> (left + mw + 21.7f, 24.331f, 1.0f, 46.438f));
    drawTrackedText (g, productFont, productWord, { left + mw + 21.7f + 1.0f + 21.7f, 19.65f, wc + 4.0f, 52.7f }, productExtra,
                     juce::Colour (product), juce::Justification::centredLeft);

    const auto sans = juce::Font::getDefaultSansSerifFontName();
    g.setColour (juce::Colour (grey));
    g.setFont (juce::Font (sans, 10.5f, juce::Font::bold));
    g.drawText ("MASTER PROCESSOR", juce::Rectangle<float> (0.0f, 90.0f, w, 14.0f), juce::Justification::centred, true);
    g.setFont (juce::Font (sans, 10.0f, juce::Font::plain));
    g.drawText ("Version " + juce::String (versionText) + "      " + yearText, juce::Rectangle<float> (0.0f, 106.0f, w, 13.0f),
                juce::Justification::centred, true);
    g.drawText (noticeText, juce::Rectangle<float> (0.0f, 121.0f, w, 14.0f), juce::Justification::centred, true);

    const juce::Rectangle<float> emblemArea (w / 2.0f - 84.0f, 150.0f, 168.0f, 189.0f);
    if (emblem.isValid())
    {
        g.drawImage (emblem, emblemArea, juce::RectanglePlacement::centred);
    }
    else
    {
        // Decoded before it is split, because substring() counts characters while each of the two
        // takes three bytes in UTF-8. They are stacked in halves of 94.5, together the area's 189.
        const auto word = juce::String::fromUTF8 (emblemWord);
        g.setColour (juce::Colour (ink));
        g.setFont (fontNamed ("Hiragino Mincho ProN", 66.0f, juce::Font::plain, juce::Font::getDefaultSerifFontName()));
        g.drawText (word.substring (0, 1), emblemArea.withHeight (94.5f), juce::Justification::centred, false);
        g.drawText (word.substring (1, 2), emblemArea.withTrimmedTop (94.5f), juce::Justification::centred, false);
    }

    g.setColour (juce::Colour (ink));
    g.setFont (fontNamed ("Hiragino Sans", 11.5f, juce::Font::bold, sans));
    g.drawFittedText (nameNote, juce::Rectangle<int> (26, 352, getWidth() - 52, 34), juce::Justification::centredTop, 2);
    g.setColour (juce::Colour (grey));
    g.setFont (juce::Font (sans, 11.0f, juce::Font::plain));
    g.drawFittedText (nameParagraph, juce::Rectangle<int> (26, 390, getWidth() - 52, 64), juce::Justification::centredTop, 4);
}

//==================================================================================================
AboutOverlay::AboutOverlay (std::function<void()> onDismiss) : dismiss (std::move (onDismiss))
{
    addAndMakeVisible (card);
}

void AboutOverlay::resized()
{
    // The card set its own size in its constructor, so only its position changes here. In an
    // overlay of 1000 by 700 it goes to (280, 115); in one smaller than the card the position
    // turns negative and the card overhangs.
    card.setTopLeftPosition (getWidth() / 2 - card.getWidth() / 2, getHeight() / 2 - card.getHeight() / 2);
}

void AboutOverlay::paint (juce::Graphics& g)
{
    const auto c = card.getBounds().toFloat();
    g.fillAll (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x80)));

    // A radial shade on top of the even dimming: its radius is 0.95 of the card's longer side,
    // 446.5 pixels for 470, and it has faded out there. The cast to uint8 picks the withAlpha
    // overload that takes 0 to 255 instead of a float from 0 to 1.
    juce::ColourGradient shade (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x8c)), c.getCentre(),
                                juce::Colours::transparentBlack, c.getCentre().translated (0.95f * juce::jmax (c.getWidth(), c.getHeight()), 0.0f),
                                true);
    shade.addColour (0.5, juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x61)));
    g.setGradientFill (shade);
    g.fillAll();

    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x66)));
    // The shadow shows 4 pixels at the left and right and 8 below, with none above; the card
    // covers the rest.
    g.fillRoundedRectangle (c.getX() - 4.0f, c.getY(), c.getWidth() + 8.0f, c.getHeight() + 8.0f, 6.0f);
}

void AboutOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (card.getBounds().contains (e.getEventRelativeTo (this).getPosition()))
        return;
    // Posted with a copy of the callback, so the owner may delete this overlay inside it without
    // destroying the function being run. A second press before the overlay is gone posts a second
    // call.
    if (dismiss)
        juce::MessageManager::callAsync (dismiss);
}
} // namespace sorbel
