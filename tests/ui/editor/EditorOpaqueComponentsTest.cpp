// Components of the editor that call themselves opaque: JUCE then skips painting whatever lies
// under them (the backdrop, the chain section under its panel), so each must cover every pixel it
// owns with opaque paint, in every skin and at every zoom; and the editor's picture must be the
// same as when JUCE paints everything under them.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/style/ThemeColours.h"

#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "ui/editor/EditorWindowFixture.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>
#include <vector>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// The window's size runs from 0.8 to 2.0 times the design size; the content is scaled, so the
// odd scales put panel edges across device pixels.
constexpr float zooms[] = { 0.8f, 1.0f, 1.137f, 1.25f, 1.5f, 1.73f, 2.0f };

// The panels whose paint starts with an opaque fill of their whole area (the EQ panel's with an
// opaque image of the whole panel), and the chain sections that hold the module panels (their
// paint starts the same way).
std::vector<juce::Component*> filledPanels (MasteringChainEditor& e)
{
    std::vector<juce::Component*> panels { &e.getEqPanel(), &e.getCompressorPanel(), &e.getSaturatorPanel(), &e.getDeEsserPanel(),
                                           &e.getWidePanel(), &e.getMatchPanel(), &e.getLimiterPanel() };
    for (int position = 0; position < 4; ++position)
        if (auto* section = e.getChainSection (position))
            panels.push_back (section);
    return panels;
}

// The device pixels that JUCE leaves to an opaque component when it paints the content at this
// zoom: what the painting of every ancestor excludes (the largest whole-pixel area inside the
// component's scaled bounds).
juce::Rectangle<int> ownedPixels (juce::Component& content, juce::Component& c, float zoom)
{
    const auto b = content.getLocalArea (&c, c.getLocalBounds()).toFloat();
    const auto x1 = static_cast<int> (std::ceil (b.getX() * zoom)), y1 = static_cast<int> (std::ceil (b.getY() * zoom));
    const auto x2 = static_cast<int> (std::floor (b.getRight() * zoom)), y2 = static_cast<int> (std::floor (b.getBottom() * zoom));
    return { x1, y1, juce::jmax (0, x2 - x1), juce::jmax (0, y2 - y1) };
}

// The component and its children painted alone by JUCE, as the content places them at this zoom,
// onto transparent pixels covering the content's device area.
juce::Image paintAlone (juce::Component& content, juce::Component& c, float zoom)
{
    const int w = static_cast<int> (std::ceil (static_cast<float> (content.getWidth()) * zoom));
    const int h = static_cast<int> (std::ceil (static_cast<float> (content.getHeight()) * zoom));
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (zoom));
    const auto position = content.getLocalPoint (&c, juce::Point<int>());
    g.reduceClipRegion (c.getLocalBounds() + position);
    g.setOrigin (position);
    c.paintEntireComponent (g, true);
    return image;
}

// The whole content painted by JUCE at this zoom.
juce::Image paintContent (juce::Component& content, float zoom)
{
    const int w = static_cast<int> (std::ceil (static_cast<float> (content.getWidth()) * zoom));
    const int h = static_cast<int> (std::ceil (static_cast<float> (content.getHeight()) * zoom));
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (zoom));
    content.paintEntireComponent (g, true);
    return image;
}

juce::String describe (const juce::Component& c)
{
    const auto name = c.getName().isNotEmpty() ? c.getName() : c.getComponentID();
    return juce::String (typeid (c).name()) + (name.isNotEmpty() ? " '" + name + "'" : juce::String()) + " at "
           + c.getBounds().toString();
}

struct OpaqueEditor : ::testing::Test
{
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";
        clearTestHome();
        window = std::make_unique<EditorWindow> (processor);
    }

    void TearDown() override
    {
        if (window != nullptr)
        {
            (*window)->applySkin (0, false);
            window.reset();
        }
    }

    void showSkin (int skin)
    {
        (*window)->applySkin (skin, false);
        pumpMessagesFor (40);
    }

    juce::Component& content() { return (*window)->getContent(); }

    MasteringChainProcessor processor;
    std::unique_ptr<EditorWindow> window;
};
} // namespace

TEST_F (OpaqueEditor, thePanelsThatSayTheyAreOpaqueCoverEveryPixelInEverySkinAndZoom)
{
    for (int skin = 0; skin < static_cast<int> (sorbel::numThemes); ++skin)
    {
        showSkin (skin);
        const auto panels = filledPanels (*window->editor);
        ASSERT_EQ (panels.size(), 11u);
        for (auto* c : panels)
        {
            EXPECT_TRUE (c->isVisible() && c->isOpaque()) << describe (*c);
            for (const float zoom : zooms)
            {
                const auto image = paintAlone (content(), *c, zoom);
                const auto owned = ownedPixels (content(), *c, zoom).getIntersection (image.getBounds());
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
                int holes = 0;
                juce::Point<int> first;
                for (int y = owned.getY(); y < owned.getBottom(); ++y)
                    for (int x = owned.getX(); x < owned.getRight(); ++x)
                        if (pixels.getPixelColour (x, y).getAlpha() != 255 && holes++ == 0)
                            first = { x, y };
                EXPECT_EQ (holes, 0) << sorbel::themeName (skin) << " zoom " << zoom << ": " << describe (*c) << " leaves " << holes
                                     << " of its " << owned.getWidth() * owned.getHeight() << " pixels not opaque, first at "
                                     << first.toString();
            }
        }
    }
}

TEST_F (OpaqueEditor, theEditorsPictureIsTheSameAsWithTheBackdropPaintedUnderThePanels)
{
    for (int skin = 0; skin < static_cast<int> (sorbel::numThemes); ++skin)
    {
        showSkin (skin);
        const auto opaque = filledPanels (*window->editor);
        for (const float zoom : { 1.0f, 1.37f, 2.0f })
        {
            const auto withFlags = paintContent (content(), zoom);
            for (auto* c : opaque)
                c->setOpaque (false);
            const auto without = paintContent (content(), zoom);
            for (auto* c : opaque)
                c->setOpaque (true);

            const juce::Image::BitmapData a (withFlags, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData b (without, juce::Image::BitmapData::readOnly);
            // The flags change nothing outside the panels' own areas, where the meters and the
            // analyser may show a new frame between the two pictures.
            juce::RectangleList<int> areas;
            for (auto* c : opaque)
                areas.add (content().getLocalArea (c, c->getLocalBounds()).toFloat().transformedBy (juce::AffineTransform::scale (zoom))
                               .getSmallestIntegerContainer().getIntersection (withFlags.getBounds()));
            int differing = 0, largest = 0;
            juce::Point<int> first;
            for (const auto& area : areas)
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                    {
                        const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                        const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
                        if (d > 0 && differing++ == 0)
                            first = { x, y };
                        largest = juce::jmax (largest, d);
                    }
            EXPECT_EQ (differing, 0) << sorbel::themeName (skin) << " zoom " << zoom << ": " << differing
                                     << " pixels differ (largest difference " << largest << "), first at " << first.toString();
        }
    }
}

TEST_F (OpaqueEditor, theWindowAtAnyZoomShowsTheShadeOnlyWhereTheScaledContentLeavesPixels)
{
    // The editor leaves its scaled content's whole pixels out of its own shade fill; the picture
    // must be the shade painted first and the content painted over it by JUCE.
    auto& e = *window->editor;
    // Sizes of the design's shape, and sizes off it (as a host may impose for a moment), where the
    // shade shows beside the content and across pixels the content's edge only partly covers.
    // Painted straight after the resize: the editor's tick puts its own size back.
    const juce::Point<int> sizes[] = { { 1056, 666 }, { 1320, 832 }, { 1501, 946 }, { 1500, 1000 }, { 1100, 700 }, { 1700, 900 } };
    for (const auto size : sizes)
    {
        e.setSize (size.x, size.y);
        ASSERT_EQ (content().getTransform().isIdentity(), e.getWidth() == MasteringChainEditor::designWidth);

        juce::Image drawn (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        {
            juce::Graphics g (drawn);
            e.paintEntireComponent (g, true);
        }

        juce::Image expected (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        {
            juce::Graphics g (expected);
            const ScopedSkin editorsSkin (e.getSkinIndex()); // the shade is the editor's skin's
            const auto w = sorbel::themeWindowColour();
            constexpr double shade = 0.71428573;
            g.fillAll (juce::Colour (static_cast<juce::uint8> (w.getRed() * shade), static_cast<juce::uint8> (w.getGreen() * shade),
                                     static_cast<juce::uint8> (w.getBlue() * shade), w.getAlpha()));
            for (auto* child : e.getChildren())
                if (child->isVisible())
                {
                    juce::Graphics::ScopedSaveState save (g);
                    g.addTransform (child->getTransform());
                    if (g.reduceClipRegion (child->getBounds()))
                    {
                        g.setOrigin (child->getPosition());
                        child->paintEntireComponent (g, true);
                    }
                }
        }

        const juce::Image::BitmapData a (drawn, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);
        // Inside the content the two pictures differ only where a meter or the analyser shows a
        // new frame from its worker: the band along the content's edges is what the shade decides.
        const auto scaled = content().getBounds().toFloat().transformedBy (content().getTransform());
        const auto inner = scaled.reduced (4.0f).getSmallestIntegerContainer();
        int differing = 0;
        juce::Point<int> first;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                if (! inner.contains (x, y) && a.getPixelColour (x, y) != b.getPixelColour (x, y) && differing++ == 0)
                    first = { x, y };
        EXPECT_EQ (differing, 0) << "window " << e.getWidth() << " x " << e.getHeight() << ": first at " << first.toString();
    }
    e.setWindowScale (1.0);
    pumpMessagesFor (60);
}

TEST_F (OpaqueEditor, theEditorCoversItsWholeAreaSoWhatHoldsItPaintsNothingUnderIt)
{
    // A host's window holds the editor in a component of its own, which paints (black, in the
    // VST3 wrapper) wherever JUCE finds no opaque child over it; JUCE looks through a scaled child
    // without leaving it out, so the editor itself must cover its area and say so. Checked on a
    // second editor in a holder of the test's own: nothing of the holder is painted under it at
    // the window sizes of every zoom, and the editor alone leaves no pixel less than opaque.
    struct Holder : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::magenta);
        }
        int paints = 0;
    };

    MasteringChainProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> editor (other.createEditor());
    ASSERT_NE (editor, nullptr);
    Holder holder;
    holder.addAndMakeVisible (*editor);
    const juce::Point<int> sizes[] = { { 1056, 666 }, { 1320, 832 }, { 1501, 946 }, { 1980, 1248 }, { 2640, 1664 } };
    for (int skin = 0; skin < static_cast<int> (sorbel::numThemes); ++skin)
    {
        dynamic_cast<MasteringChainEditor&> (*editor).applySkin (skin, false);
        for (const auto size : sizes)
        {
            editor->setBounds (0, 0, size.x, size.y);
            holder.setSize (size.x, size.y);

            holder.paints = 0;
            juce::Image held (juce::Image::ARGB, size.x, size.y, true);
            {
                juce::Graphics g (held);
                holder.paintEntireComponent (g, true);
            }
            EXPECT_EQ (holder.paints, 0) << sorbel::themeName (skin) << " window " << size.x << " x " << size.y
                                         << ": the holder was painted under the editor";

            juce::Image alone (juce::Image::ARGB, size.x, size.y, true);
            {
                juce::Graphics g (alone);
                editor->paintEntireComponent (g, true);
            }
            const juce::Image::BitmapData pixels (alone, juce::Image::BitmapData::readOnly);
            int holes = 0;
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    if (pixels.getPixelColour (x, y).getAlpha() != 255)
                        ++holes;
            EXPECT_EQ (holes, 0) << sorbel::themeName (skin) << " window " << size.x << " x " << size.y << ": " << holes
                                 << " pixels of the editor alone are not opaque";
        }
    }
    dynamic_cast<MasteringChainEditor&> (*editor).applySkin (0, false);
    holder.removeChildComponent (editor.get());
}
