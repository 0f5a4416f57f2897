// Several instances of the plug-in in one process (one per bus is common), each with its editor
// open: every editor paints in its own instance's skin, whatever the others choose or whenever
// they close. Read from the windows' pixels as the X server holds them, not from a fresh paint.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/style/ThemeColours.h"

#include "support/MessagePump.h"
#include "support/WindowPixels.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

namespace
{
using namespace sorbel;

#define SKIP_WITHOUT_DISPLAY() \
    if (! test::hasDisplay()) GTEST_SKIP() << "needs a display"

// Two editor windows at zoom 1.0 (window pixels are design units): the older at the screen's
// top-left corner, the newer over its lower right part. The newer window lies on top and shows
// whole; the older one shows where the newer does not cover it.
const juce::Point<int> olderPlace { 0, 0 }, newerPlace { 600, 248 };

bool shownInOlder (int x, int y) { return x < newerPlace.x || y < newerPlace.y; }
bool shownEverywhere (int, int) { return true; }
using Shown = bool (*) (int, int);

// The pointer where neither window lies (top right of the screen): over a window, the analyser
// draws its readout at the pointer and the hint line lights up, which no skin explains.
void parkPointerAwayFromTheWindows()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        juce::Desktop::setMousePosition (display->totalArea.getTopRight() + juce::Point<int> (-10, 10));
}

struct ShownEditor
{
    ShownEditor (MasteringChainProcessor& p, juce::Point<int> place)
    {
        parkPointerAwayFromTheWindows();
        editor.reset (dynamic_cast<MasteringChainEditor*> (p.createEditor()));
        editor->setTopLeftPosition (place);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    }

    ~ShownEditor() { close(); }

    void close()
    {
        editor.reset();
        test::pumpMessagesFor (20);
    }

    MasteringChainEditor* operator->() const { return editor.get(); }
    std::unique_ptr<MasteringChainEditor> editor;
};

MasteringChainProcessor& storeSkin (MasteringChainProcessor& processor, int skin)
{
    processor.getStoredUiSettings().uiThemeId.store (skin);
    processor.getStoredUiSettings().uiZoomScale.store (1.0);
    return processor;
}

// The rule under the header (design row 41, from x = 159 on: nothing else is painted there):
// the header's near-black with the skin's outline colour at alpha 230 over it. From the skins'
// palette and colour table.
juce::Colour headerRule (int skin)
{
    const juce::uint32 headerDesign[] = { 0xff07080b, 0xff07080b, 0xff07080b, 0xff0a0908, 0xff08080a, 0xff0b0a08 };
    const auto header = sorbel::computeThemeColour (juce::Colour (headerDesign[skin]), skin);
    return header.overlaidWith (juce::Colour (sorbel::themePalette[skin].colours[sorbel::outlineColumn]).withAlpha (static_cast<juce::uint8> (230)));
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// How many shown pixels of the window differ from the reference by more than a rounding step.
int differingPixels (const juce::Image& window, const juce::Image& reference, Shown shown)
{
    if (! window.isValid() || window.getBounds() != reference.getBounds())
        return window.getWidth() * window.getHeight() + 1;

    const juce::Image::BitmapData a (window, juce::Image::BitmapData::readOnly), b (reference, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (shown (x, y) && ! near (a.getPixelColour (x, y), b.getPixelColour (x, y), 8))
                ++count;
    return count;
}

// Where the header rule shows in each window.
bool headerRuleShows (const juce::Image& window, int skin, Shown shown)
{
    if (! window.isValid())
        return false;
    for (const int x : { 200, 400, 580, 760, 1000, 1300 })
        if (shown (x, 41) && ! near (window.getPixelAt (x, 41), headerRule (skin), 2))
            return false;
    return true;
}

// A few idle pixels (a caret, a readout settling) may differ between two pictures of one window.
constexpr int strayPixels = 60;

// What an editor alone in the process shows in a skin at a place: its window once two reads in a
// row agree.
juce::Image alonePicture (int skin, juce::Point<int> place)
{
    MasteringChainProcessor processor;
    ShownEditor shown (storeSkin (processor, skin), place);
    juce::Image last;
    juce::Image settled;
    test::pumpUntil ([&]
    {
        test::pumpMessagesFor (150);
        auto now = test::readWindowPixels (*shown.editor);
        if (last.isValid() && differingPixels (now, last, shownEverywhere) == 0)
            settled = now;
        last = now;
        return settled.isValid();
    }, 8000);
    EXPECT_TRUE (settled.isValid()) << "the lone editor in skin " << skin << " never settled";
    EXPECT_TRUE (headerRuleShows (settled, skin, shownEverywhere)) << "skin " << skin;
    return settled;
}

struct Expected
{
    const juce::Image& alone;
    int skin;
    Shown shown;
};

// Waits (bounded) until the window shows what the editor shows alone in its skin, and says
// what it showed when it did not.
testing::AssertionResult showsItsOwnSkin (MasteringChainEditor& editor, const Expected& expected, const char* what)
{
    int differing = 0;
    bool rule = false;
    juce::Image window;
    const bool shows = test::pumpUntil ([&]
    {
        window = test::readWindowPixels (editor);
        differing = differingPixels (window, expected.alone, expected.shown);
        rule = headerRuleShows (window, expected.skin, expected.shown);
        return differing <= strayPixels && rule;
    }, 6000);
    if (shows)
        return testing::AssertionSuccess();
    // For people to look at: what the window showed and what the editor shows alone.
    test::writePng (window, juce::String ("skin-instances-") + what + ".png");
    test::writePng (expected.alone, juce::String ("skin-instances-") + what + "-alone.png");
    return testing::AssertionFailure() << what << ": " << differing << " pixels differ from the editor alone in skin "
                                       << expected.skin << (rule ? "" : "; the header rule is not in that skin");
}

// Two instances with skins 0 and 3 stored, both editors open; the older one chooses Mono; then
// they close, in either order. Each window shows its own instance's skin throughout: not the
// other's, not mixed, also after the other has gone and the remaining one has painted again.
TEST (EditorSkinPerInstance, TwoInstancesEditorsEachShowTheirOwnSkinThroughChangesAndClosing)
{
    SKIP_WITHOUT_DISPLAY();
    const auto vividAlone = alonePicture (sorbel::vividTheme, olderPlace);
    const auto monoAlone = alonePicture (sorbel::monoTheme, olderPlace);
    const auto inkAlone = alonePicture (sorbel::inkTheme, newerPlace);
    ASSERT_GT (differingPixels (vividAlone, monoAlone, shownInOlder), 10000) << "the skins must look different";

    for (const bool newestClosesFirst : { true, false })
    {
        SCOPED_TRACE (newestClosesFirst ? "the newer editor closes first" : "the older editor closes first");
        MasteringChainProcessor first, second;
        ShownEditor older (storeSkin (first, sorbel::vividTheme), olderPlace);
        ShownEditor newer (storeSkin (second, sorbel::inkTheme), newerPlace);

        EXPECT_TRUE (showsItsOwnSkin (*older.editor, { vividAlone, sorbel::vividTheme, shownInOlder }, "older, both open"));
        EXPECT_TRUE (showsItsOwnSkin (*newer.editor, { inkAlone, sorbel::inkTheme, shownEverywhere }, "newer, both open"));

        // The user picks Mono in the older editor's skin box.
        older->getHeader().getSkinCombo().setSelectedId (sorbel::monoTheme + 1, juce::sendNotificationSync);
        EXPECT_EQ (first.getStoredUiSettings().uiThemeId.load(), sorbel::monoTheme);
        EXPECT_EQ (second.getStoredUiSettings().uiThemeId.load(), sorbel::inkTheme);
        EXPECT_TRUE (showsItsOwnSkin (*older.editor, { monoAlone, sorbel::monoTheme, shownInOlder }, "older, after its change"));
        newer->repaint();
        EXPECT_TRUE (showsItsOwnSkin (*newer.editor, { inkAlone, sorbel::inkTheme, shownEverywhere }, "newer, after the older's change"));

        auto& closing = newestClosesFirst ? newer : older;
        auto& staying = newestClosesFirst ? older : newer;
        const Expected stayingShows = newestClosesFirst ? Expected { monoAlone, sorbel::monoTheme, shownEverywhere }
                                                        : Expected { inkAlone, sorbel::inkTheme, shownEverywhere };
        closing.close();
        EXPECT_TRUE (showsItsOwnSkin (*staying.editor, stayingShows, "the remaining editor"));
        staying->repaint();
        EXPECT_TRUE (showsItsOwnSkin (*staying.editor, stayingShows, "the remaining editor, painted again"));
    }
}

// Two editors of one instance show that instance's skin: a choice in either reaches the other's
// pixels, its skin box included.
TEST (EditorSkinPerInstance, TwoEditorsOfOneInstanceFollowEachOthersSkinChoice)
{
    SKIP_WITHOUT_DISPLAY();
    const auto vividAlone = alonePicture (sorbel::vividTheme, newerPlace);
    const auto inkAlone = alonePicture (sorbel::inkTheme, newerPlace);
    const auto inkAloneOlder = alonePicture (sorbel::inkTheme, olderPlace);

    MasteringChainProcessor processor;
    ShownEditor older (storeSkin (processor, sorbel::vividTheme), olderPlace);
    ShownEditor newer (processor, newerPlace);
    EXPECT_TRUE (showsItsOwnSkin (*newer.editor, { vividAlone, sorbel::vividTheme, shownEverywhere }, "newer, both open"));
    // Past the passes after opening, which take up the stored settings anyway.
    ASSERT_TRUE (test::pumpUntil ([&] { return older->isZoomTrackingArmed() && newer->isZoomTrackingArmed(); }));

    newer->getHeader().getSkinCombo().setSelectedId (sorbel::inkTheme + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), sorbel::inkTheme);
    EXPECT_TRUE (showsItsOwnSkin (*newer.editor, { inkAlone, sorbel::inkTheme, shownEverywhere }, "the editor that chose"));
    EXPECT_TRUE (showsItsOwnSkin (*older.editor, { inkAloneOlder, sorbel::inkTheme, shownInOlder }, "the other editor of the instance"));
}
} // namespace
