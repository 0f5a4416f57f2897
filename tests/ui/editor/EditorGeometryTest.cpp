#include "ui/editor/EditorGeometry.h"
#include "ui/editor/HeaderWidgets.h"
#include "ui/editor/MinuteReport.h"
#include "ui/views/MeterComponent.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using namespace sorbel;

// Opening sizes for a stored zoom on a display, worked out by hand from the sizing rule:
// fit = min((h - 112) / 832, (w - 40) / 1320) limited to 0.6..2, window = 1320 x 832 times
// min(fit, zoom limited to 0.8..2), rounded.
struct OpeningCase
{
    int userWidth, userHeight;
    double storedZoom;
    int width, height;
};

const OpeningCase openingCases[] = {
    { 1920, 1040, 1.0, 1320, 832 },   // fit 1.115: the stored size fits
    { 1920, 1040, 2.0, 1472, 928 },   // fit 1.115 caps a stored 2.0
    { 1920, 1040, 0.5, 1056, 666 },   // a stored zoom below 0.8 opens at 0.8
    { 1920, 1040, 9.0, 1472, 928 },   // above 2.0: limited, then the fit
    { 4000, 3000, 2.0, 2640, 1664 },  // a display with room gives the full size
    { 3000, 2000, 1.5, 1980, 1248 },
    { 1280, 720, 1.0, 965, 608 },     // fit 0.7308: smaller than the smallest zoom
    { 800, 600, 1.0, 792, 499 },      // fit 0.5865 is raised to 0.6
};

TEST (EditorSizing, OpeningSizeFollowsTheStoredZoomAndTheDisplay)
{
    for (const auto& c : openingCases)
    {
        const auto fit = screenFitScale ({ 0, 0, c.userWidth, c.userHeight });
        const auto size = windowSizeForScale (openingScale (c.storedZoom, fit));
        EXPECT_EQ (size.x, c.width) << c.userWidth << "x" << c.userHeight << " zoom " << c.storedZoom;
        EXPECT_EQ (size.y, c.height) << c.userWidth << "x" << c.userHeight << " zoom " << c.storedZoom;
    }
}

TEST (EditorSizing, ZoomCaptionIsTheRoundedPercentage)
{
    EXPECT_EQ (zoomCaption (1.25), "125 %");
    EXPECT_EQ (zoomCaption (1650.0 / 1320.0), "125 %");
    EXPECT_EQ (zoomCaption (0.8), "80 %");
    EXPECT_EQ (zoomCaption (1.0 / 3.0 + 1.0), "133 %");
}

//==================================================================================================
// The worked examples of the header layout, written out by hand.
TEST (EditorLayout, HeaderCentreForALogoEndingAt250)
{
    const auto c = layoutHeaderCentre (250);
    EXPECT_EQ (c.presetWidth, 190);
    EXPECT_EQ (c.base, 273);
    EXPECT_EQ (c.power, juce::Rectangle<int> (455, 10, 21, 21));
    EXPECT_EQ (c.unity, juce::Rectangle<int> (345, 9, 102, 24));
    EXPECT_EQ (c.settings, juce::Rectangle<int> (250, 9, 81, 24));
    EXPECT_EQ (c.preset, juce::Rectangle<int> (484, 7, 190, 28));
    const int slotX[] = { 682, 713, 744, 775 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (c.slots[i], juce::Rectangle<int> (slotX[i], 7, 28, 28));
    EXPECT_EQ (c.copy, juce::Rectangle<int> (806, 7, 52, 28));
    EXPECT_EQ (c.imageView, juce::Rectangle<int> (866, 7, 92, 28));
    EXPECT_EQ (c.imageView.getRight(), 958);
}

TEST (EditorLayout, HeaderCentreForALogoEndingAt300)
{
    const auto c = layoutHeaderCentre (300);
    EXPECT_EQ (c.presetWidth, 187);
    EXPECT_EQ (c.base, 300);
    EXPECT_EQ (c.unity.getX(), 372);
    EXPECT_EQ (c.settings.getWidth(), 62);
    EXPECT_EQ (c.imageView.getX(), 890);
    EXPECT_EQ (c.imageView.getRight(), 982);
}

TEST (EditorLayout, HeaderCentreKeepsItsClampsForEveryLogoEnd)
{
    for (int j = 0; j <= 700; ++j)
    {
        const auto c = layoutHeaderCentre (j);
        SCOPED_TRACE (j);
        EXPECT_GE (c.presetWidth, 140);
        EXPECT_LE (c.presetWidth, 190);
        EXPECT_GE (c.base, j);
        EXPECT_GE (c.unity.getX() - j, 72);
        EXPECT_GE (c.settings.getWidth(), 62);
        EXPECT_LE (c.settings.getWidth(), 92);
        EXPECT_EQ (c.settings.getX(), j);
        // The settings button grows with the gap (gap - 14) between 62 and 92.
        EXPECT_EQ (c.settings.getWidth(), juce::jlimit (62, 92, c.unity.getX() - j - 14));
        // The group (base .. base + N + 500) is centred between the logo end and x = 987
        // whenever the free space allows it.
        if (c.base > j)
        {
            EXPECT_LE (std::abs ((c.base - j) - (987 - (c.base + c.presetWidth + 500))), 1);
        }
    }
    // Wide logos: the group starts at the logo end and the preset button shrinks to 140.
    EXPECT_EQ (layoutHeaderCentre (600).base, 600);
    EXPECT_EQ (layoutHeaderCentre (600).presetWidth, 140);
    // Narrow logos: centred, preset button at its widest.
    EXPECT_EQ (layoutHeaderCentre (0).presetWidth, 190);
    EXPECT_EQ (layoutHeaderCentre (0).base, 148);
}

TEST (EditorLayout, ChainSectionsSplitTheStripInFour)
{
    const juce::Rectangle<int> strip { 74, 377, 1172, 290 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (chainSectionBounds (strip, i), juce::Rectangle<int> (74 + 293 * i, 377, 293, 290));
}

//==================================================================================================
TEST (MeterColumns, RangeButtonsStepBothMetersOfASideWithinTheirLimits)
{
    MeterComponent a, b;
    for (int i = 0; i < 5; ++i)
        stepMeterZoom (a, b, 0.8f);
    EXPECT_NEAR (a.getZoom(), 0.32768f, 1.0e-6f);
    EXPECT_NEAR (b.getZoom(), 0.32768f, 1.0e-6f);
    stepMeterZoom (a, b, 0.8f);
    EXPECT_NEAR (a.getZoom(), 0.262144f, 1.0e-6f);
    for (int i = 0; i < 10; ++i)
        stepMeterZoom (a, b, 0.8f);
    EXPECT_FLOAT_EQ (a.getZoom(), 0.15f);
    EXPECT_FLOAT_EQ (b.getZoom(), 0.15f);

    a.setZoom (2.5f);
    stepMeterZoom (a, b, 1.25f);
    EXPECT_FLOAT_EQ (a.getZoom(), 3.0f); // clamped, not 3.125
    EXPECT_FLOAT_EQ (b.getZoom(), 3.0f);
}

// The RESET buttons lie over the meters' lower ends, between the range row and the meters' mode
// captions ("RMS", "K14", ...). The captions take the lowest 10 units of each meter's well, which
// starts 1 unit below the clip lamp (10 units on the output meters, none on the input meters) and
// ends 1 unit above the meter's bottom. On screen, at every window zoom of the zoom menu, no two
// of them may share a pixel.
TEST (MeterColumns, ResetButtonsStayClearOfTheRangeRowAndTheModeCaptionsAtEveryWindowZoom)
{
    struct Side
    {
        const char* name;
        juce::Rectangle<int> reset, minus, label, plus;
        std::array<juce::Rectangle<int>, 2> meters;
        int lamp;
    };
    const Side sides[] = {
        { "input", area::inputReset, area::inputRangeMinus, area::inputRangeLabel, area::inputRangePlus, { area::inputMeter1, area::inputMeter2 }, 0 },
        { "output", area::outputReset, area::outputRangeMinus, area::outputRangeLabel, area::outputRangePlus, { area::outputMeter1, area::outputMeter2 }, 10 },
    };
    for (const auto& side : sides)
    {
        std::vector<std::pair<juce::String, juce::Rectangle<float>>> others {
            { "range -", side.minus.toFloat() }, { "range label", side.label.toFloat() }, { "range +", side.plus.toFloat() }
        };
        for (const auto& m : side.meters)
        {
            const float wellBottom = static_cast<float> (m.getBottom() - 1);
            others.push_back ({ "mode caption", { static_cast<float> (m.getX()), wellBottom - 10.0f, static_cast<float> (m.getWidth()), 10.0f } });
            EXPECT_GE (wellBottom - 10.0f, static_cast<float> (m.getY() + side.lamp + 1));
        }
        for (const double zoom : { 0.8, 1.0, 1.2, 1.5, 1.8, 2.0 })
        {
            const auto onScreen = [zoom] (juce::Rectangle<float> r) { return (r * static_cast<float> (zoom)).getSmallestIntegerContainer(); };
            for (const auto& other : others)
                EXPECT_FALSE (onScreen (side.reset.toFloat()).intersects (onScreen (other.second)))
                    << side.name << " RESET and " << other.first << " share pixels at window zoom " << zoom;
        }
    }
}

TEST (MeterColumns, FaderValueText)
{
    const std::pair<double, const char*> cases[] = { { 0.0, "0.0" }, { 0.024, "0.0" }, { -0.024, "0.0" }, { 0.05, "+0.1" },
                                                     { 3.26, "+3.3" }, { -6.0, "-6.0" }, { 12.0, "+12.0" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (faderValueText (value), juce::String (text)) << value;
}

TEST (MeterColumns, FaderTakesClicksOnlyNearItsThumb)
{
    OverlayFader fader;
    fader.setRange (-24.0, 24.0);
    fader.setBounds (0, 0, 42, 492);
    for (double value : { -24.0, -3.0, 0.0, 17.5, 24.0 })
    {
        fader.setValue (value, juce::dontSendNotification);
        const int thumb = juce::roundToInt (fader.getPositionOfValue (value));
        EXPECT_TRUE (fader.hitTest (20, thumb));
        EXPECT_TRUE (fader.hitTest (20, thumb + 11));
        EXPECT_TRUE (fader.hitTest (20, thumb - 11));
        EXPECT_FALSE (fader.hitTest (20, thumb + 13));
        EXPECT_FALSE (fader.hitTest (20, thumb - 13));
        EXPECT_FALSE (fader.hitTest (20, thumb + 20));
        EXPECT_FALSE (fader.hitTest (20, thumb - 20));
    }
    fader.setBounds (0, 0, 42, 0);
    EXPECT_FALSE (fader.hitTest (20, 0));
}

//==================================================================================================
TEST (MinuteReport, ReportsOnlyCountsThatMoved)
{
    EXPECT_TRUE (minuteReportLines ({ 3, 4 }, { 3, 4 }, 12.0, 9.0).isEmpty());

    const auto late = minuteReportLines ({ 0, 0 }, { 1, 0 }, 3.26, 0.0);
    ASSERT_EQ (late.size(), 1);
    EXPECT_EQ (late[0], "audio arrived late: +1 in the last minute (total 1, worst 3.3 ms behind real time)");

    const auto both = minuteReportLines ({ 5, 2 }, { 7, 9 }, 40.04, 1.234);
    ASSERT_EQ (both.size(), 2);
    EXPECT_EQ (both[0], "audio arrived late: +2 in the last minute (total 7, worst 40.0 ms behind real time)");
    EXPECT_EQ (both[1], "audio over budget: +7 in the last minute (total 9, worst 1.23 ms)");
}

TEST (EditorTickDecisions, MenusCloseOnlyWhenASeenWindowMovesWithAMenuOpen)
{
    const juce::Point<int> unseen (unseenPosition, unseenPosition), here (40, 40), there (70, 50);
    struct Case { juce::Point<int> last, now; int modal; bool closes; };
    const Case cases[] = {
        { unseen, here, 1, false }, // the first tick never closes menus
        { here, there, 1, true },   // moved with a menu open
        { here, there, 0, false },  // moved with nothing open
        { here, here, 2, false },   // still
        { there, here, 3, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (menusCloseOnMove (c.last, c.now, c.modal), c.closes) << c.last.toString() << " -> " << c.now.toString() << " " << c.modal;
}
} // namespace
