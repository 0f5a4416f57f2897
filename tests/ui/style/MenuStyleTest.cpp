/*
 * Checks how the mastering look-and-feel sizes, places and paints popup menus and combo boxes, by
 * calling its hooks directly and comparing the returned sizes or the rendered pixels with expected
 * ones. The size and painting tests work out their layout a second time from the same fonts, so a
 * changed margin has to be changed in both places. The window tests depend on order: a parent
 * query picks the editor, and the prepare call that follows links the window to it. The combo
 * tests run the message loop before they count changes, because a choice is announced
 * asynchronously. Two tests open or place windows on a real display and skip themselves when the
 * DISPLAY variable is empty.
 */
#include "StyleTestSupport.h"
#include "support/MessagePump.h"
#include "support/PostedMessages.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;
using sorbel::test::alphaAt;
using sorbel::test::inkedPixels;

namespace
{
// Rounds up, so that a column of this many whole pixels holds the text without cutting its last
// fraction.
int ceilWidth (const juce::Font& font, const char* text) { return (int) std::ceil (font.getStringWidthFloat (text)); }

TEST (MenuStyle, ItemSizesFollowTheirKind)
{
    MasteringLookAndFeel lookAndFeel;
    const auto big = makeUiFont (12.0f, true);
    // Both columns of a tabbed item take the widest of these three labels, whatever the item
    // itself says. That keeps the columns of different items in one menu aligned.
    const auto cw = std::max ({ ceilWidth (big, "MAX"), ceilWidth (big, "HQ"), ceilWidth (big, "NORM") });
    // JUCE's own size (its V4 look): the menu font's width of the text plus twice the height,
    // the height being the standard one, or 1.3 times the font's when there is none.
    const auto menuFont = makeUiFont (12.0f);
    // For example, a text 45 pixels wide in an item 20 high gives 45 + 2 * 20 = 85.
    const auto juceWidth = [&menuFont] (const char* text, int height) { return menuFont.getStringWidth (text) + 2 * height; };
    const auto juceHeight = juce::roundToInt (menuFont.getHeight() * 1.3f);

    // A standard of zero or less means that the menu sets no item height.
    struct Case { const char* text; bool separator; int standard; int width, height; };
    // A tab in the text selects the two-column layout: its width is two columns, the note and 64,
    // and its height is the standard one plus 6, so 20 gives 26 and 24 gives 30. Texts without a
    // tab keep JUCE's width.
    const Case cases[] = {
        { "MAX|HQ\tlatency", false, 20, 2 * cw + ceilWidth (makeUiFont (9.0f), "latency") + 64, 26 },
        { "MAX|HQ", false, 20, juceWidth ("MAX|HQ", 20), 20 },  // no tab: JUCE's own size
        { "NORM\t", false, 24, 2 * cw + 64, 30 },    // empty note
        { "Anything", false, -1, juceWidth ("Anything", juceHeight), 10 },  // JUCE's width, height 10
        { "", true, 0, 50, 10 },                     // JUCE's separator
    };

    for (const auto& c : cases)
    {
        // Both are out parameters of the call, reset for each case so that a size left by the case
        // before cannot pass for a result.
        int width = 0, height = 0;
        lookAndFeel.getIdealPopupMenuItemSize (c.text, c.separator, c.standard, width, height);
        EXPECT_EQ (height, c.height) << c.text;
        if (c.width >= 0)
        {
            EXPECT_EQ (width, c.width) << c.text;
        }
    }

    int w = 0, h = 0;
    // With no standard height the 6 extra pixels go on top of the height derived from the font,
    // not on top of the 10 that an untabbed item gets in that situation.
    lookAndFeel.getIdealPopupMenuItemSize ("MAX|HQ\tnote", false, 0, w, h);
    EXPECT_EQ (h, juceHeight + 6) << "a menu without a standard height still gets a readable tabbed item";

    EXPECT_EQ (menuSeparatorHeight (lookAndFeel), 10);
    MasteringLookAndFeel::MenuDoubleRule rule;
    // The rule is measured with the look-and-feel attached, whereas the bottom pad below is
    // measured without one.
    rule.setLookAndFeel (&lookAndFeel);
    rule.getIdealSize (w, h);
    EXPECT_EQ (w, 10);
    EXPECT_EQ (h, 13);
    rule.setLookAndFeel (nullptr);

    MasteringLookAndFeel::MenuBottomPad pad;
    pad.getIdealSize (w, h);
    EXPECT_EQ (w, 10);
    EXPECT_EQ (h, 5);
}

TEST (MenuStyle, MenuWindowOutsideTheUserAreaIsMovedInside)
{
    // The centre of the window decides. At x 1700 a 300-wide window has its centre at 1850, inside
    // 1920, and stays although 80 pixels stick out. At x 1800 the centre is at 1950, so it moves
    // to 1920 - 300 = 1620. A window that has to move is also cut to the area's size if it is
    // larger.
    struct Case { juce::Rectangle<int> window, area, expected; };
    const juce::Rectangle<int> screen (0, 0, 1920, 1080), second (1920, 0, 1280, 1024);
    const Case cases[] = {
        { { 100, 100, 300, 200 }, screen, { 100, 100, 300, 200 } },       // centre inside: left alone
        { { 1700, 100, 300, 200 }, screen, { 1700, 100, 300, 200 } },     // partly out, centre in
        { { 1800, 100, 300, 200 }, screen, { 1620, 100, 300, 200 } },     // centre beyond the right edge
        { { -400, 900, 300, 400 }, screen, { 0, 680, 300, 400 } },        // beyond the left and bottom
        { { 2500, 50, 2500, 50 }, screen, { 0, 50, 1920, 50 } },          // wider than the area: shrunk
        { { 100, -3000, 200, 5000 }, screen, { 100, 0, 200, 1080 } },     // taller than the area
        { { 100, 100, 200, 200 }, second, { 1920, 100, 200, 200 } },      // on the editor's other display
        { { -500, -500, 3000, 2000 }, screen, { -500, -500, 3000, 2000 } }, // huge, centre inside
    };
    for (const auto& c : cases)
        EXPECT_EQ (placeMenuWindow (c.window, c.area), c.expected) << c.window.toString();
}

// JUCE asks the menu's own look-and-feel (for most menus the process-wide default) for the
// parent: the hook that runs is the one of the editor the menu opens in, found from the component
// it opens at (its target, else its parent), once per query; the parent is the options' own.
TEST (MenuStyle, ParentLookupRunsTheHookOfTheMenusOwnEditorOnce)
{
    // Declared before the components, so the look-and-feels are destroyed after everything that
    // refers to them.
    MasteringLookAndFeel asked, first, second;
    juce::Component firstEditor, secondEditor, control, owner;
    firstEditor.setLookAndFeel (&first);
    secondEditor.setLookAndFeel (&second);
    // The control has no look-and-feel of its own, so asking it for one climbs to its parent and
    // finds the first editor's.
    firstEditor.addChildComponent (control);
    secondEditor.addChildComponent (owner);
    int askedCalls = 0, firstCalls = 0, secondCalls = 0;
    asked.onMenuOpening = [&askedCalls] { ++askedCalls; };
    first.onMenuOpening = [&firstCalls] { ++firstCalls; };
    second.onMenuOpening = [&secondCalls] { ++secondCalls; };

    struct Case
    {
        const char* what;
        juce::PopupMenu::Options options;
        juce::Component* parent;
        int asked, first, second; // calls after the query
    };
    // The counts are running totals, so the order of the cases matters. The second case shows that
    // the target wins over the parent: only the first editor's count rises, from 1 to 2, while the
    // returned parent still belongs to the second editor. With neither given, the hook of the
    // look-and-feel that was asked runs.
    const Case cases[] = {
        { "at a control of the first editor", juce::PopupMenu::Options().withTargetComponent (&control), nullptr, 0, 1, 0 },
        { "inside the second editor, at a control of the first", juce::PopupMenu::Options().withTargetComponent (&control).withParentComponent (&owner),
          &owner, 0, 2, 0 },
        { "inside the second editor", juce::PopupMenu::Options().withParentComponent (&owner), &owner, 0, 2, 1 },
        { "at no component", juce::PopupMenu::Options(), nullptr, 1, 2, 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (asked.getParentComponentForMenuOptions (c.options), c.parent) << c.what;
        EXPECT_EQ (askedCalls, c.asked) << c.what;
        EXPECT_EQ (firstCalls, c.first) << c.what;
        EXPECT_EQ (secondCalls, c.second) << c.what;
    }

    // An empty std::function throws when called, so the lookup has to test the hook first. The
    // count staying at 2 shows that the removed hook did not run.
    first.onMenuOpening = nullptr;
    EXPECT_EQ (asked.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&control)), nullptr)
        << "without a hook only the parent is returned";
    EXPECT_EQ (firstCalls, 2);

    firstEditor.removeChildComponent (&control);
    secondEditor.removeChildComponent (&owner);
    firstEditor.setLookAndFeel (nullptr);
    secondEditor.setLookAndFeel (nullptr);
}

// The window JUCE prepares right after the parent query belongs to that menu's editor: its
// look-and-feel knows it is open while it shows, and the other editor's knows nothing of it.
TEST (MenuStyle, AMenuWindowCountsAsOpenForItsOwnEditorWhileItShows)
{
    MasteringLookAndFeel asked, first, second;
    juce::Component firstEditor, secondEditor, control;
    firstEditor.setLookAndFeel (&first);
    secondEditor.setLookAndFeel (&second);
    firstEditor.addChildComponent (control);

    // Held by pointer so that the test can delete the window halfway, as happens when a menu
    // closes.
    auto window = std::make_unique<juce::Component>();
    window->setVisible (true);
    // This query remembers the first editor inside the asked look-and-feel, and the prepare call
    // on the next line uses that. Without the query the window would be linked to no editor.
    asked.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&control));
    asked.preparePopupMenuWindow (*window);
    EXPECT_TRUE (first.hasOpenMenu());
    EXPECT_FALSE (second.hasOpenMenu());
    EXPECT_FALSE (asked.hasOpenMenu());

    window->setVisible (false);
    EXPECT_FALSE (first.hasOpenMenu()) << "a hidden menu is closed";
    // Showing the same window again counts as open without another prepare call, so the link
    // outlasts hiding and the visibility is read at the time of the question.
    window->setVisible (true);
    EXPECT_TRUE (first.hasOpenMenu());
    window.reset();
    EXPECT_FALSE (first.hasOpenMenu()) << "a deleted menu is closed";

    // A window prepared without a parent query before it belongs to no editor.
    juce::Component stray;
    stray.setVisible (true);
    // The earlier query was used up by the first window. If it were still remembered, this visible
    // window would make the first editor report an open menu.
    asked.preparePopupMenuWindow (stray);
    EXPECT_FALSE (first.hasOpenMenu());
    EXPECT_FALSE (asked.hasOpenMenu());

    firstEditor.removeChildComponent (&control);
    firstEditor.setLookAndFeel (nullptr);
    secondEditor.setLookAndFeel (nullptr);
}

TEST (MenuStyle, MenuItemHelpersFillTheItem)
{
    juce::PopupMenu::Item bulleted, plain;
    // The three flags are enabled, ticked and bulleted, in that order. The two items use opposite
    // values for each, so a swapped pair of arguments would show up below.
    makeMenuItem (bulleted, 7, "Warm", true, false, true);
    makeMenuItem (plain, 8, "Cold", false, true, false);
    EXPECT_EQ (bulleted.itemID, 7);
    EXPECT_EQ (bulleted.text, "Warm");
    // The bullet travels in the shortcut text, a field JUCE already hands to the item painter,
    // which then draws a dot in place of a shortcut.
    EXPECT_EQ (bulleted.shortcutKeyDescription, bulletGlyph);
    EXPECT_EQ (bulletGlyph, juce::String::charToString (0x2022));
    EXPECT_TRUE (plain.shortcutKeyDescription.isEmpty());
    EXPECT_FALSE (plain.isEnabled);
    EXPECT_TRUE (plain.isTicked);

    juce::PopupMenu menu;
    addMenuDoubleRule (menu, 42);
    addMenuBottomPad (menu);
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // called.
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().itemID, 42);
    ASSERT_NE (items.getItem().customComponent, nullptr);
    // A custom item that is not triggered automatically does not close the menu when it is
    // clicked, which suits items that are only decoration.
    EXPECT_FALSE (items.getItem().customComponent->isTriggeredAutomatically());
    ASSERT_TRUE (items.next());
    // The pad's id is fixed by the helper, while the rule takes its id from the caller. Real menu
    // entries must not use 9002.
    EXPECT_EQ (items.getItem().itemID, 9002);
    EXPECT_FALSE (items.getItem().customComponent->isTriggeredAutomatically());
}

// Paints single items into an image, without opening a menu, so these tests need no display.
struct MenuPainting : ::testing::Test
{
    MasteringLookAndFeel lookAndFeel;

    juce::Image item (const juce::String& text, const juce::String& shortcut, bool subMenu, bool separator = false)
    {
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (image);
        // The item is drawn active, neither highlighted nor ticked, with no icon and no text
        // colour of its own. Only the text, shortcut, sub-menu and separator arguments vary
        // between pictures.
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 200, 24 }, separator, true, false, false, subMenu, text, shortcut, nullptr, nullptr);
        return image;
    }
};

// Centre of the pixels where two pictures differ: where the dot went.
juce::Point<float> differenceCentre (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::abs (a.getPixelAt (x, y).getAlpha() - b.getPixelAt (x, y).getAlpha()) > 40)
            {
                // The box grows over each differing pixel. Columns 30 to 33 give a box from 30 to
                // 34, so the centre comes out at 32.
                box = any ? box.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }
    // Identical pictures return a point far outside the image, so a missing dot fails the position
    // checks instead of passing near the origin.
    return any ? box.toFloat().getCentre() : juce::Point<float> (-100.0f, -100.0f);
}

TEST_F (MenuPainting, BulletedItemShowsADotEightPixelsAfterItsText)
{
    const auto image = item ("Warm", bulletGlyph, false);
    sorbel::test::writePng (image, "probe-menu-bullet.png");

    // Text start 5 + round(22 / 1.3), then the text, 1 px and 8 px.
    const auto textWidth = std::ceil (makeUiFont (12.0f).getStringWidthFloat ("Warm"));
    // Both pictures hold the same text, so it cancels out and only the dot is left to measure.
    const auto dot = differenceCentre (image, item ("Warm", {}, false));
    EXPECT_NEAR (dot.x, 5.0f + 17.0f + textWidth + 9.0f, 1.0f);
    EXPECT_NEAR (dot.y, 12.0f, 1.0f);
    EXPECT_EQ (inkedPixels (image, { (int) dot.x + 5, 0, 200 - (int) dot.x - 5, 24 }, 30), 0)
        << "no shortcut text on the right";

    // A long text: the dot stops 22 px + 2.6 from the right edge with a sub-menu, 8 px + 2.6 without.
    const juce::String longText ("A very long preset name that runs on and on");
    // The item is 200 wide: 200 - 22 - 2.6 = 175.4 with the sub-menu arrow, and 200 - 8 - 2.6 =
    // 189.4 without it.
    EXPECT_NEAR (differenceCentre (item (longText, bulletGlyph, true), item (longText, {}, true)).x, 175.4f, 1.0f);
    EXPECT_NEAR (differenceCentre (item (longText, bulletGlyph, false), item (longText, {}, false)).x, 189.4f, 1.0f);
}

TEST_F (MenuPainting, TabbedItemDrawsItsColumnsAndNote)
{
    const auto big = makeUiFont (12.0f, true);
    const auto cw = std::max ({ ceilWidth (big, "MAX"), ceilWidth (big, "HQ"), ceilWidth (big, "NORM") });
    const auto bw = ceilWidth (big, "|");
    const auto n = ceilWidth (makeUiFont (9.0f), "note");
    const auto e = bw + 2 * cw;
    // Centres columns and note in the width left after the 16 and 12 pixel margins; the 18 is the
    // gap before the note. With cw 30, bw 4 and n 20, e is 64 and left is (172 - 64 - 20 - 18) / 2
    // = 35. The columns then start at 51 and 85, and the note at 35 + 64 + 34 = 133. The inner and
    // outer max keep a narrow item from getting a negative offset.
    const auto left = std::max (0, (std::max (0, 200 - 16 - 12) - e - n - 18) / 2);

    const auto full = item ("MAX|HQ\tnote", {}, false);
    sorbel::test::writePng (full, "probe-menu-tabbed.png");
    // A pixel near the corner, clear of the text, stands for the item's fill. Each pixel that
    // differs from it counts as ink.
    const auto background = full.getPixelAt (1, 1);
    const auto inked = [&background] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != background)
                    ++count;
        return count;
    };

    EXPECT_GT (inked (full, { left + 16, 0, cw, 24 }), 10) << "first column";
    EXPECT_GT (inked (full, { left + 16 + cw + bw, 0, cw, 24 }), 10) << "second column";
    EXPECT_GT (inked (full, { left + e + 34, 0, n + 4, 24 }), 5) << "note";

    const auto noBar = item ("MAX\t", {}, false);
    // The room for the second column stays reserved although the text has none, so e is unchanged
    // and only the note's width drops out.
    const auto leftWithoutNote = std::max (0, (std::max (0, 200 - 16 - 12) - e - 18) / 2);
    EXPECT_GT (inked (noBar, { leftWithoutNote + 16, 0, cw + bw, 24 }), 10) << "first column and bar";
    EXPECT_EQ (inked (noBar, { leftWithoutNote + 16 + cw + bw, 0, cw, 24 }), 0) << "no second column";

    const auto separator = item ("MAX|HQ\tnote", {}, false, true);
    // The fill is still the one sampled from the normal item, so this also checks that a separator
    // is filled with the same colour.
    EXPECT_EQ (inked (separator, { 0, 0, 200, 24 }), 0) << "a tabbed separator is only the fill";
}

TEST (ComboStyle, DisabledComboShowsTheMenuColourAndNoCorner)
{
    MasteringLookAndFeel lookAndFeel;
    juce::ComboBox combo;
    combo.setLookAndFeel (&lookAndFeel);

    // Captures the combo by reference, so each call paints it in its current enabled state.
    const auto draw = [&]
    {
        juce::Image image (juce::Image::ARGB, 80, 24, true);
        juce::Graphics g (image);
        lookAndFeel.drawComboBox (g, 80, 24, false, 0, 0, 0, 0, combo);
        return image;
    };

    const auto enabled = draw();
    // The first point lies 4 pixels in from the right and bottom edges, where the corner is drawn,
    // and the second is the middle of the plain face.
    EXPECT_NE (enabled.getPixelAt (76, 20), enabled.getPixelAt (40, 12)) << "folded corner";

    combo.setEnabled (false);
    const auto disabled = draw();
    EXPECT_EQ (disabled.getPixelAt (76, 20), disabled.getPixelAt (40, 12));
    EXPECT_EQ (disabled.getPixelAt (40, 12).getAlpha(), 0x73);
    const auto straight = disabled.getPixelAt (40, 12);
    // The image stores colours multiplied by their alpha, so reading them back loses a little. At
    // alpha 115, a channel of 100 is stored as about 45 and returns as 99 or 100, hence the
    // tolerance of 1.
    EXPECT_NEAR (straight.getRed(), themeMenuColour().getRed(), 1);
    EXPECT_NEAR (straight.getGreen(), themeMenuColour().getGreen(), 1);
    EXPECT_NEAR (straight.getBlue(), themeMenuColour().getBlue(), 1);
    combo.setLookAndFeel (nullptr);
}

struct PaddedCombo : ::testing::Test
{
    MasteringLookAndFeel lookAndFeel;
    // Held by pointer so that a test can delete the combo before the fixture ends. It is declared
    // after the look-and-feel, so it is destroyed first.
    std::unique_ptr<MasteringLookAndFeel::PaddedComboBox> combo = std::make_unique<MasteringLookAndFeel::PaddedComboBox>();
    int changes = 0;

    void SetUp() override
    {
        combo->setLookAndFeel (&lookAndFeel);
        // Ids count up from 1, giving Low 1, Mid 2 and High 3. Zero stays free as the result of a
        // menu closed without a choice.
        combo->addItemList ({ "Low", "Mid", "High" }, 1);
        // Selected silently and before the callback is attached, so each test starts with no
        // changes counted.
        combo->setSelectedId (2, juce::dontSendNotification);
        combo->onChange = [this] { ++changes; };
        combo->setSize (120, 22);
    }

    void TearDown() override
    {
        if (combo != nullptr)
            combo->setLookAndFeel (nullptr);
    }
};

TEST_F (PaddedCombo, DismissedMenuKeepsTheSelection)
{
    EXPECT_EQ (combo->getName(), juce::String());
    MasteringLookAndFeel::PaddedComboBox::menuClosed (combo.get(), 0);
    // A wrong announcement would arrive as a posted message, so the count means nothing until the
    // queue has run.
    sorbel::test::pumpMessages (20);
    EXPECT_EQ (combo->getSelectedId(), 2);
    EXPECT_EQ (changes, 0);

    MasteringLookAndFeel::PaddedComboBox::menuClosed (combo.get(), 3);
    // Checked before the messages are pumped: the selection changes at once and only its
    // announcement waits.
    EXPECT_EQ (combo->getSelectedId(), 3);
    sorbel::test::pumpMessages (20);
    EXPECT_EQ (changes, 1) << "the choice is announced asynchronously";

    // A combo deleted while its menu is open is left alone.
    juce::Component::SafePointer<MasteringLookAndFeel::PaddedComboBox> gone (combo.get());
    // Once the combo is reset, the null check in TearDown skips it, so the look-and-feel has to be
    // detached here.
    combo->setLookAndFeel (nullptr);
    combo.reset();
    MasteringLookAndFeel::PaddedComboBox::menuClosed (gone, 1);
    sorbel::test::pumpMessages (20);
    EXPECT_EQ (gone.getComponent(), nullptr);
    EXPECT_EQ (changes, 1) << "nothing is announced for a combo that is gone";
}

TEST_F (PaddedCombo, RealMenuDismissedWithoutAChoiceKeepsTheSelection)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    // The menu is positioned from the combo's place on the screen, so the combo gets a real window
    // first.
    combo->addToDesktop (0);
    combo->setVisible (true);
    combo->showPopup();
    EXPECT_GE (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "the menu is open";
    juce::PopupMenu::dismissAllActiveMenus();
    // Waited for as events, not a quiet queue (the open menu and combo windows keep it busy): the
    // menu's end, then what it posted: the modal callbacks run from a posted update, and a choice
    // they announce is posted again.
    sorbel::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    EXPECT_TRUE (sorbel::test::pumpPostedMessages());
    EXPECT_TRUE (sorbel::test::pumpPostedMessages());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (combo->getSelectedId(), 2);
    EXPECT_EQ (changes, 0);
    combo->removeFromDesktop();
}
} // namespace

namespace
{
TEST (MenuStyle, MenuWindowIsKeptOnTheEditorsDisplay)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    MasteringLookAndFeel lookAndFeel;
    juce::Component editor, window, child;
    // The editor has no parent and no window, so these bounds also serve as its screen position
    // when the display is looked up.
    editor.setBounds (100, 100, 400, 300);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editor.getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;

    // Starts 50 pixels before the right edge and is 300 wide, so its centre lies 100 pixels beyond
    // the edge and the window has to move. With the edge at 1920, x goes from 1870 to 1620.
    const juce::Rectangle<int> outside (area.getRight() - 50, area.getY() + 10, 300, 200);
    window.setBounds (outside);
    lookAndFeel.preparePopupMenuWindow (window);
    EXPECT_EQ (window.getBounds(), outside) << "a look-and-feel of no editor: left where JUCE put it";

    // From here on the look-and-feel knows which display to keep menus on. The same window and
    // bounds gave no move before this call.
    lookAndFeel.setEditor (&editor);
    lookAndFeel.preparePopupMenuWindow (window);
    EXPECT_EQ (window.getBounds(), placeMenuWindow (outside, area));
    EXPECT_TRUE (area.contains (window.getBounds()));

    const juce::Rectangle<int> inside (area.getX() + 20, area.getY() + 20, 300, 200);
    window.setBounds (inside);
    lookAndFeel.preparePopupMenuWindow (window);
    EXPECT_EQ (window.getBounds(), inside);

    // A menu inside a parent component is not a desktop window: left alone.
    editor.addChildComponent (child);
    // These are the bounds that moved the desktop window above, so the parent component is the
    // only reason the child stays put.
    child.setBounds (outside);
    lookAndFeel.preparePopupMenuWindow (child);
    EXPECT_EQ (child.getBounds(), outside);
}
} // namespace
