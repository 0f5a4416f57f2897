// Popup menus, combo boxes and alert windows.
#include "ui/style/MasteringLookAndFeel.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <cmath>


namespace sorbel
{
// Doubles as a marker: makeMenuItem stores it as an item's shortcut text, and drawPopupMenuItem
// compares against it to draw a dot in place of the text.
const juce::String bulletGlyph = juce::String::charToString (static_cast<juce::juce_wchar> (0x2022));

void makeMenuItem (juce::PopupMenu::Item& item, int itemId, const juce::String& text, bool enabled, bool ticked, bool bullet)
{
    item.text = text;
    item.itemID = itemId;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    // Without a bullet the shortcut text is left untouched, so an item that is filled a second
    // time keeps what it had.
    if (bullet)
        item.shortcutKeyDescription = bulletGlyph;
}

void addMenuDoubleRule (juce::PopupMenu& menu, int itemId)
{
    juce::PopupMenu::Item item;
    item.itemID = itemId;
    // The item holds its custom component through a reference-counted pointer, so the new object
    // belongs to it and moves into the menu with it.
    item.customComponent = new MasteringLookAndFeel::MenuDoubleRule();
    menu.addItem (std::move (item));
}

void addMenuBottomPad (juce::PopupMenu& menu)
{
    juce::PopupMenu::Item item;
    // menuClosed tests for this same number to ignore the pad, so no real choice in a padded menu
    // may use it as its ID.
    item.itemID = 9002;
    item.customComponent = new MasteringLookAndFeel::MenuBottomPad();
    menu.addItem (std::move (item));
}

juce::Rectangle<int> placeMenuWindow (juce::Rectangle<int> window, juce::Rectangle<int> area)
{
    // A window whose centre lies in the area stays where it is, even if an edge sticks out; just
    // one that opened mostly elsewhere is moved.
    if (area.contains (window.getCentre()))
        return window;

    // With an area from 0 to 1000, a 300 px window at 1200 moves to 700. One larger than the area
    // starts at the area's edge and is cut to its size; the max with 0 keeps the upper limit from
    // falling below the lower.
    return { juce::jlimit (area.getX(), area.getX() + std::max (area.getWidth() - window.getWidth(), 0), window.getX()),
             juce::jlimit (area.getY(), area.getY() + std::max (area.getHeight() - window.getHeight(), 0), window.getY()),
             std::min (window.getWidth(), area.getWidth()),
             std::min (window.getHeight(), area.getHeight()) };
}

namespace
{
juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }

int ceilWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up, so that text drawn into a box of this width is not cut off by a fraction of a
    // pixel.
    return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
}

// The tabbed layout's right-aligned and left-aligned columns are wide enough for the widest of the
// words they hold in the editor's menus.
int tabbedColumnWidth (const juce::Font& big)
{
    return std::max ({ ceilWidth (big, "MAX"), ceilWidth (big, "HQ"), ceilWidth (big, "NORM") });
}
} // namespace

// Plain items go to JUCE's own drawing. Text with a tab has the form "a|b", tab, note, and is
// drawn here with the two parts lined up around the bar, so that the bars of neighbouring items
// can stand in one column. The bullet is added at the end for both kinds.
void MasteringLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                              const juce::String& text, const juce::String& shortcutKeyText,
                                              const juce::Drawable* icon, const juce::Colour* textColour)
{
    const bool bulleted = shortcutKeyText == bulletGlyph;
    // The marker is taken out of the shortcut, or JUCE would print it as text at the right edge as
    // well.
    const auto shortcut = bulleted ? juce::String() : shortcutKeyText;

    if (! text.containsChar ('\t'))
    {
        juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                 text, shortcut, icon, textColour);
    }
    else
    {
        g.setColour (findColour (isHighlighted ? juce::PopupMenu::highlightedBackgroundColourId : juce::PopupMenu::backgroundColourId));
        g.fillRect (area);
        if (isSeparator)
            return;

        const int x = area.getX(), y = area.getY(), width = area.getWidth(), height = area.getHeight();

        // A ticked tabbed item gets a 3 px bar at its left edge, where a tick would take room from
        // the columns.
        if (isTicked)
        {
            g.setColour (findColour (juce::PopupMenu::highlightedTextColourId).withAlpha (static_cast<juce::uint8> (0xD9)));
            g.fillRect (x + 4, y + 4, 3, height - 8);
        }

        const auto big = makeUiFont (12.0f, true), small = makeUiFont (9.0f);
        // "HQ|MAX" followed by a tab and a note splits into the columns "HQ" and "MAX" and the
        // note. A missing part comes out as an empty string, since StringArray returns one for an
        // index past its end.
        const auto pieces = juce::StringArray::fromTokens (text, "\t", {});
        const auto columns = juce::StringArray::fromTokens (pieces[0], "|", {});
        const auto a = columns[0], b = columns[1], note = pieces[1];

        const int cw = tabbedColumnWidth (big);
        const int bw = ceilWidth (big, "|");
        // Width of the whole column block: the bar and a column of equal width on either side of
        // it.
        const int e = bw + 2 * cw;
        const int n = ceilWidth (small, note);

        auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
        // This replaces the colour's alpha rather than scaling it, so an inactive item shows at
        // about 0.85 opacity whatever its colour carried.
        if (! isActive)
            colour = colour.withAlpha (static_cast<juce::uint8> (0xD9));
        const auto noteColour = findColour (juce::PopupMenu::textColourId).withAlpha (static_cast<juce::uint8> (0xC2));

        // Centres columns, gap and note in what the margins leave. For a width of 200 without a
        // submenu, e = 70 and n = 40: 200 - 28 - 70 - 40 - 18 = 44, so left is x + 22. A row that
        // is too narrow gives 0, and the content starts at the left margin.
        const int left = x + std::max (0, (std::max (0, width - 16 - (hasSubMenu ? 22 : 12)) - e - n - 18) / 2);

        g.setColour (colour);
        g.setFont (big);
        g.drawText (a, left + 16, y, cw, height, juce::Justification::centredRight, false);
        g.drawText ("|", left + 16 + cw, y, bw, height, juce::Justification::centred, false);
        g.drawText (b, left + 16 + cw + bw, y, cw, height, juce::Justification::centredLeft, false);

        if (note.isNotEmpty())
        {
            g.setColour (noteColour);
            g.setFont (small);
            // The columns end at left + 16 + e, so the note begins 18 px after them, the gap
            // counted in left above. The 4 extra pixels keep its last letter from being clipped.
            g.drawText (note, left + e + 34, y, n + 4, height, juce::Justification::centredLeft, false);
        }

        if (hasSubMenu)
        {
            const auto cx = static_cast<float> (x + width - 10), cy = static_cast<float> (y + height / 2);
            g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (static_cast<juce::uint8> (0x8C)));
            g.drawLine (cx - 3.0f, cy - 3.0f, cx, cy, 1.0f);
            g.drawLine (cx - 3.0f, cy + 3.0f, cx, cy, 1.0f);
        }
    }

    // Reached by both layouts, because the base class knows nothing of the bullet.
    if (! bulleted || isSeparator)
        return;

    // Repeats the sizes of JUCE's item layout, which caps the font at the inner height over 1.3,
    // to find where the text it drew ends. A 24 px row gives 22 / 1.3, about 16.9.
    const auto m = static_cast<float> (std::max (0, area.getHeight() - 2)) / 1.3f;
    auto font = getPopupMenuFont();
    if (font.getHeight() > m)
        font.setHeight (juce::jlimit (0.1f, 10000.0f, m));

    // JUCE sets aside a side margin of at most 5 px and an icon column as wide as that capped
    // height. In a row 200 wide and 24 high the text starts 5 + 17 = 22 px in.
    const auto start = static_cast<float> (area.getX() + std::min (area.getWidth() / 20, 5) + juce::roundToInt (m));
    const auto textWidth = std::ceil (font.getStringWidthFloat (text.upToFirstOccurrenceOf ("\t", false, false)));
    const auto limit = static_cast<float> (area.getRight() - (hasSubMenu ? 22 : 8)) - 2.6f;
    // The dot's centre sits 9 px after the text, but stops early enough to stay clear of the right
    // edge or the submenu arrow: a 200 px row without a submenu limits it to 200 - 8 - 2.6 =
    // 189.4.
    const auto dx = std::min (start + textWidth + 1.0f + 8.0f, limit);
    const auto dy = static_cast<float> (area.getY() + area.getHeight() / 2);

    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (isActive ? 0.62f : 0.3f));
    g.fillEllipse (dx - 2.6f, dy - 2.6f, 5.2f, 5.2f);
}

void MasteringLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                       const juce::String& sectionName)
{
    auto font = getPopupMenuFont();
    // The header's letters fill 82% of its row, 16.4 for a 20 px row, and do not go below 7.5 in a
    // low one.
    font.setHeight (juce::jlimit (0.1f, 10000.0f, std::max (0.82f * static_cast<float> (area.getHeight()), 7.5f)));
    font.setBold (true);

    g.setFont (font);
    // Mixing in 42% of the background makes headings recede behind the items that can be chosen.
    g.setColour (findColour (juce::PopupMenu::headerTextColourId).interpolatedWith (findColour (juce::PopupMenu::backgroundColourId), 0.42f));
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16, area.getHeight() - 2,
                      juce::Justification::bottomLeft, 1);
}

void MasteringLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                      int& idealWidth, int& idealHeight)
{
    // A standard height of -1 selects compact rows: JUCE still works out the width, but the height
    // is fixed at 10 px, for tabbed text too.
    if (standardMenuItemHeight == -1 && ! isSeparator)
    {
        juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, false, 0, idealWidth, idealHeight);
        idealHeight = 10;
        return;
    }

    if (! text.containsChar ('\t') || isSeparator)
    {
        juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
        return;
    }

    const auto note = juce::StringArray::fromTokens (text, "\t", {})[1];
    // The 64 px have to cover what drawPopupMenuItem sets aside: 16 on the left, 18 before the
    // note and up to 22 on the right make 56, which leaves 8 for the bar. Widening those margins
    // means raising this number.
    idealWidth = 2 * tabbedColumnWidth (makeUiFont (12.0f, true)) + ceilWidth (makeUiFont (9.0f), note) + 64;

    // Menus that leave the standard height to JUCE (0) get JUCE's height for the text, so that a
    // tabbed item is never a six-pixel sliver.
    auto base = standardMenuItemHeight;
    if (base <= 0)
    {
        int unusedWidth = 0;
        // Just the height is wanted here; the width JUCE measures for the raw text, tab included,
        // is discarded.
        juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, false, standardMenuItemHeight, unusedWidth, base);
    }
    idealHeight = base + 6;
}

juce::Component* MasteringLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // JUCE asks the menu's own look-and-feel, which for most menus is the process-wide default:
    // the editor the menu opens in is found from the component it opens at.
    auto* anchor = options.getTargetComponent() != nullptr ? options.getTargetComponent() : options.getParentComponent();
    // The cast gives null when the anchor uses some other look-and-feel; this object then stands
    // in as the owner, as it does when the menu has no anchor.
    auto* owner = anchor != nullptr ? dynamic_cast<MasteringLookAndFeel*> (&anchor->getLookAndFeel()) : this;
    if (owner == nullptr)
        owner = this;

    // Remembered for preparePopupMenuWindow, which is not given the menu's options and could not
    // find the editor by itself.
    menuBeingBuiltFor = owner;
    if (owner->onMenuOpening)
        owner->onMenuOpening();

    // The parent is passed on unchanged; the override exists for the bookkeeping and the callback
    // above.
    return options.getParentComponent();
}

bool MasteringLookAndFeel::hasOpenMenu()
{
    // A closed menu's window is deleted and its SafePointer turns null, so such entries are
    // removed first and the loop can use the rest without a check. A window that still exists but
    // is hidden does not count as open.
    openMenuWindows.removeIf ([] (const juce::Component::SafePointer<juce::Component>& w) { return w == nullptr; });
    for (const auto& window : openMenuWindows)
        if (window->isVisible())
            return true;
    return false;
}

void MasteringLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // JUCE prepares the window right after asking for its parent, on the same look-and-feel.
    auto* owner = dynamic_cast<MasteringLookAndFeel*> (menuBeingBuiltFor.get());
    if (owner != nullptr)
    {
        owner->hasOpenMenu(); // drops the windows that are gone
        owner->openMenuWindows.add (&window);
    }
    // Cleared after use, so that a later window is not credited to the editor of an earlier menu.
    menuBeingBuiltFor = nullptr;

    // The display of the editor the menu opens in.
    auto* menuEditor = owner != nullptr ? owner->editor.getComponent() : editor.getComponent();
    // A window inside a parent component has bounds relative to that parent, which cannot be
    // compared with a display's area in screen coordinates, so it is left alone.
    if (menuEditor == nullptr || window.getParentComponent() != nullptr)
        return;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (menuEditor->getScreenBounds());
    if (display == nullptr)
        return;

    // The user area leaves out taskbars and docks, so a moved menu does not end up beneath them.
    const auto placed = placeMenuWindow (window.getBounds(), display->userArea);
    if (placed != window.getBounds())
        window.setBounds (placed);
}

//==================================================================================================
MasteringLookAndFeel::MenuDoubleRule::MenuDoubleRule() : juce::PopupMenu::CustomComponent (false) {}

void MasteringLookAndFeel::MenuDoubleRule::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 10;
    // One separator's height plus the 3 px between the two rules, so the item grows with the
    // look-and-feel's separator.
    idealHeight = menuSeparatorHeight (getLookAndFeel()) + 3;
}

void MasteringLookAndFeel::MenuDoubleRule::paint (juce::Graphics& g)
{
    auto& menuLookAndFeel = getLookAndFeel();
    const auto sh = menuSeparatorHeight (menuLookAndFeel);
    // Centres the pair of rules: a separator height of 9 gives e = 4 and a component 12 px high,
    // with rules in rows 4 and 7 and four empty rows above and below.
    const auto e = static_cast<int> (std::nearbyint (static_cast<double> (sh) * 0.5 - 0.5));
    const auto w = std::max (getWidth() - 10, 0);

    g.setColour (menuLookAndFeel.findColour (juce::PopupMenu::textColourId).withAlpha (static_cast<juce::uint8> (0x4C)));
    g.fillRect (5, e, w, 1);
    g.fillRect (5, e + 3, w, 1);
}

// The false turns off automatic triggering, so a click on the pad does not choose it and close the
// menu like a normal item.
MasteringLookAndFeel::MenuBottomPad::MenuBottomPad() : juce::PopupMenu::CustomComponent (false) {}

void MasteringLookAndFeel::MenuBottomPad::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 10;
    idealHeight = 5;
}

//==================================================================================================
void MasteringLookAndFeel::PaddedComboBox::showPopup()
{
    // Works on a copy of the combo box's menu. Adding the pad to the original would leave one more
    // behind at each opening.
    auto menu = *getRootMenu();
    addMenuBottomPad (menu);

    const auto selected = getSelectedId();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withItemThatMustBeVisible (selected)
                             .withInitiallySelectedItem (selected)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1);

    // The menu runs asynchronously and the combo box may be deleted while it is open, so the
    // callback holds a SafePointer, which menuClosed tests before use.
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<PaddedComboBox> (this)] (int result)
                        { menuClosed (safe, result); });
}

void MasteringLookAndFeel::PaddedComboBox::menuClosed (juce::Component::SafePointer<PaddedComboBox> combo, int result)
{
    if (combo == nullptr)
        return;

    // Tells the combo box that its menu is no longer active. This popup bypasses the base class,
    // which would otherwise do it, and without the call a later click would not open the menu
    // again.
    combo->hidePopup();
    combo->repaint();

    // The bottom pad is not a choice; neither is dismissing the menu.
    if (result != 0 && result != 9002)
        combo->setSelectedId (result, juce::sendNotificationAsync);
}

void MasteringLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down, int, int, int, int,
                                         juce::ComboBox& combo)
{
    const bool enabled = combo.isEnabled();
    juce::Colour colour;
    if (enabled)
    {
        // An open or pressed box is brighter and a little more opaque. The disabled one takes the
        // menu colour at about 0.45 and has no fold, which marks it as not clickable.
        colour = mapped (0xFF24272D);
        if (down)
            colour = colour.brighter (0.18f);
        colour = colour.withAlpha (down ? 0.92f : 0.85f);
    }
    else
    {
        colour = themeMenuColour().withAlpha (static_cast<juce::uint8> (0x73));
    }

    g.setColour (colour);
    g.fillRect (0, 0, width, height);
    if (enabled)
        drawDogEarCorner (g, width, height);
}

void MasteringLookAndFeel::positionComboBoxText (juce::ComboBox& combo, juce::Label& label)
{
    // The label starts 6 px in and ends 11 px before the right edge, clear of the fold, whose tip
    // lies 9.5 px from it: an 80 px box gives a label from 6 to 69.
    label.setBounds (6, 2, combo.getWidth() - 17, combo.getHeight() - 2);
    // A scale of 1 forbids squeezing the letters, so a name that is too long is shortened with
    // dots instead.
    label.setMinimumHorizontalScale (1.0f);
    label.setFont (getComboBoxFont (combo));
    label.setJustificationType (juce::Justification::centred);
}

juce::PopupMenu::Options MasteringLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& combo, juce::Label&)
{
    // These are the options for combo boxes that use JUCE's own showPopup; PaddedComboBox builds
    // its own there, with the same width and single-column limits.
    return juce::PopupMenu::Options().withTargetComponent (&combo).withMinimumWidth (combo.getWidth()).withMaximumNumColumns (1);
}

void MasteringLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                                         juce::TextLayout& layout)
{
    // The box is drawn 1 px inside the window: at 300 px wide the fill runs from 1 to 299 and the
    // outline's centre line from 1.5 to 298.5, which keeps the stroke within the window.
    const auto w = static_cast<float> (std::max (window.getWidth() - 2, 0));
    const auto h = static_cast<float> (std::max (window.getHeight() - 2, 0));

    g.setColour (mapped (0xFF1A1D24));
    g.fillRoundedRectangle (1.0f, 1.0f, w, h, 9.0f);
    g.setColour (mapped (0xFFF3F3F2).withAlpha (static_cast<juce::uint8> (0x38)));
    g.drawRoundedRectangle (1.5f, 1.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 9.0f, 1.2f);

    g.setColour (mapped (0xFFF3F3F2));
    layout.draw (g, textArea.toFloat());
}
} // namespace sorbel
