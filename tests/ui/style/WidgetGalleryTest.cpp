#include "WidgetGallery.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/Halo.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
juce::Image renderAlert (MasteringLookAndFeel& lookAndFeel)
{
    juce::AlertWindow alert ("Save preset", "Type a name for the preset.", juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel (&lookAndFeel);
    alert.addTextEditor ("name", "Warm master");
    alert.addButton ("OK", 1);
    alert.addButton ("Cancel", 0);
    alert.setSize (360, 200);
    auto image = alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f);
    alert.setLookAndFeel (nullptr);
    return image;
}

// Whether any pixel of the area differs from the sheet's window colour.
bool showsSomething (const juce::Image& sheet, juce::Rectangle<int> area)
{
    const auto window = sheet.getPixelAt (4, sheet.getHeight() - 4);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (sheet.getPixelAt (x, y) != window)
                return true;
    return false;
}

TEST (WidgetGallery, RendersEveryStyleInEverySkin)
{
    sorbel::test::ScopedMasteringDefault installed;
    std::vector<juce::Image> sheets;

    for (int skin = 0; skin < numThemes; ++skin)
    {
        MasteringLookAndFeel lookAndFeel;
        lookAndFeel.setTheme (skin);
        sorbel::test::paintOnThisThreadIn (skin); // no editor: the test thread paints in the skin
        sorbel::test::WidgetGallery gallery (lookAndFeel);
        EXPECT_TRUE (gallery.showGauges());

        // The first paint switches lit plates to unclipped painting; their glow shows from the next.
        gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
        sheets.push_back (gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f));
        const auto name = themeName (skin).toLowerCase();

        // Every sample draws something of its own in every skin: a style that draws nothing
        // leaves its area in the window colour.
        for (auto* sample : gallery.getChildren())
            EXPECT_TRUE (showsSomething (sheets.back(), sample->getBounds()))
                << themeName (skin) << ": " << gallery.captionOf (*sample) << " at " << sample->getBounds().toString();
        sorbel::test::writePng (sheets.back(), "gallery-" + name + ".png");

        // An alert window lays itself out on the monitor's area, so it needs a display.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            sorbel::test::writePng (renderAlert (lookAndFeel), "alert-" + name + ".png");

        clearHaloBufferQueue();
    }

    // Every sheet really differs from Vivid's.
    for (size_t i = 1; i < sheets.size(); ++i)
    {
        int differing = 0;
        for (int y = 0; y < sheets[0].getHeight(); y += 2)
            for (int x = 0; x < sheets[0].getWidth(); x += 2)
                if (sheets[0].getPixelAt (x, y) != sheets[i].getPixelAt (x, y))
                    ++differing;
        EXPECT_GT (differing, 1000) << themeName ((int) i);
    }
}


TEST (WidgetGallery, ShowsEveryWidget)
{
    sorbel::test::ScopedMasteringDefault installed;
    MasteringLookAndFeel lookAndFeel;
    sorbel::test::WidgetGallery gallery (lookAndFeel);
    ASSERT_TRUE (gallery.showGauges()) << "the gauge thread drew every gauge";
    const auto sheet = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);

    const auto check = [&] (const char* kind, const auto& widgets)
    {
        EXPECT_FALSE (widgets.empty()) << kind << " is in the gallery";
        for (const auto* widget : widgets)
        {
            const auto caption = gallery.captionOf (*widget);
            EXPECT_TRUE (widget->isVisible()) << kind << " " << caption;
            EXPECT_TRUE (gallery.getLocalBounds().contains (widget->getBounds())) << kind << " " << caption;
            EXPECT_FALSE (caption.isEmpty()) << kind << " at " << widget->getBounds().toString() << " has a caption";
            EXPECT_TRUE (showsSomething (sheet, widget->getBounds())) << kind << " " << caption << " shows on the sheet";

            // No widget covers another.
            for (auto* other : gallery.getChildren())
                if (other != widget)
                {
                    EXPECT_FALSE (other->getBounds().intersects (widget->getBounds())) << kind << " " << caption;
                }
        }
    };
    check ("BypassButton", gallery.findAll<BypassButton>());
    check ("StereoLinkKnob", gallery.findAll<StereoLinkKnob>());
    check ("BipolarKnob", gallery.findAll<BipolarKnob>());
    check ("WideAmountKnob", gallery.findAll<WideAmountKnob>());
    check ("InputTrimStrip", gallery.findAll<InputTrimStrip>());
    check ("PanelBarGauge", gallery.findAll<PanelBarGauge>());
    check ("FixedHyphenValueLabel", gallery.findAll<FixedHyphenValueLabel>());

    // The gauges show the pictures their thread drew, not their own painting.
    for (auto* strip : gallery.findAll<InputTrimStrip>())
        EXPECT_TRUE (strip->isWorkerRendering());
}
} // namespace
