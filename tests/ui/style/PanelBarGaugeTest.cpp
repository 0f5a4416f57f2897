#include "ui/style/GaugeService.h"
#include "ui/style/PanelBarGauge.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
TEST (PanelBarGauge, ShowsThePanelsPictureOnlyWhileTheServiceDrawsIt)
{
    PanelBarGauge gauge;
    gauge.setSize (30, 12);

    std::atomic<int> changedCalls { 0 };
    int syncCalls = 0;
    std::atomic<juce::uint32> barColour { 0xff22d0e0 };
    gauge.changedTest = [&] { return changedCalls.fetch_add (1) % 2 == 0; };
    gauge.painter = [&] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (juce::Colour (barColour.load()));
        g.fillRect (area.withWidth (area.getWidth() / 2));
    };
    gauge.sync = [&] { ++syncCalls; };

    auto shot = [&] { return gauge.createComponentSnapshot (gauge.getLocalBounds(), true, 1.0f); };
    EXPECT_EQ (shot().getPixelAt (5, 6).getAlpha(), 0) << "nothing while the service is inactive";

    sorbel::GaugeService service;
    service.addGauge (&gauge);
    gauge.setRenderSize (30, 12, 30, 12, 1.0f);
    service.activate();
    const auto end = juce::Time::getMillisecondCounterHiRes() + 2000;
    while (gauge.getFramesDrawn() < 3 && juce::Time::getMillisecondCounterHiRes() < end)
        sorbel::test::pumpMessages (5);
    ASSERT_GE (gauge.getFramesDrawn(), 3);

    const auto image = shot();
    EXPECT_EQ (image.getPixelAt (5, 6), juce::Colour (0xff22d0e0));
    EXPECT_EQ (image.getPixelAt (25, 6).getAlpha(), 0);
    EXPECT_GE (changedCalls.load(), 3) << "the panel's dirty test runs once per frame";

    gauge.noteValueChanged();
    EXPECT_EQ (syncCalls, 1);

    service.shutdown();
    EXPECT_EQ (shot().getPixelAt (5, 6).getAlpha(), 0) << "nothing once the service stopped";
}

TEST (PanelBarGauge, LeavesMouseClicksToThePanelUnderIt)
{
    juce::Component panel;
    panel.setSize (100, 40);
    panel.setVisible (true);
    PanelBarGauge gauge;
    gauge.setBounds (10, 10, 30, 12);
    panel.addAndMakeVisible (gauge);

    EXPECT_EQ (panel.getComponentAt (20, 15), &panel);

    // Without any functions set, a frame is harmless: nothing changed, nothing drawn.
    EXPECT_FALSE (gauge.advanceFrame());
    juce::Image image (juce::Image::ARGB, 30, 12, true);
    {
        juce::Graphics g (image);
        gauge.renderFrame (g, { 0, 0, 30, 12 });
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    gauge.noteValueChanged();
    EXPECT_FALSE (gauge.advanceFrame());
    EXPECT_EQ (panel.getComponentAt (20, 15), &panel) << "still click-through after a frame";
}
} // namespace
