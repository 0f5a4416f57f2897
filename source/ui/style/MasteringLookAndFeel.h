#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The program's look-and-feel: six skins, the embedded fonts, and every standard JUCE control drawn
// from style flags that panels set as component properties ("dogEar", "yellowPlate",
// "gaugeScale", "hzEdit" ...), read at paint time; an absent property counts as false or as its
// stated default. Design colours go through mapThemeColour when painted; applyTheme copies the
// skin's palette into JUCE's colour IDs for the controls that ask the look-and-feel for colours.
//
// Each editor owns one instance, which carries that editor's skin; one more stays installed as the
// process-wide default so that JUCE's default fonts resolve to the embedded ones. Message thread
// only.
namespace sorbel
{
class MasteringLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Starts in Vivid.
    MasteringLookAndFeel();
    ~MasteringLookAndFeel() override;

    // Sets this look-and-feel's skin, then applies it. 0..5.
    void setTheme (int index);
    int getTheme() const noexcept { return theme; }

    // Copies the palette row of this look-and-feel's skin into JUCE's colour IDs.
    void applyTheme();

    //==============================================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // The windows paint through WindowRenderer (direct copies of whole-pixel pictures), in this
    // look-and-feel's skin when it draws an editor.
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& initialClip) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override { return 32; }
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    void preparePopupMenuWindow (juce::Component& window) override;

    // Menus are told apart by the editor they open in: a menu belongs to the look-and-feel of
    // the component it opens at (its target, else its parent), which is the instance of that
    // component's editor; a menu with neither belongs to the look-and-feel JUCE asks. Several
    // editors of the process so never see each other's menus. Message thread only.
    //
    // Runs each time a menu of this look-and-feel's editor is about to open (the editor installs it).
    std::function<void()> onMenuOpening;
    // Whether a menu window of this look-and-feel's editor is still on screen.
    bool hasOpenMenu();

    // The editor this look-and-feel draws: its menus are kept on that editor's display. Null
    // (the process default) keeps menus where JUCE puts them.
    void setEditor (juce::Component* editorShown) { editor = editorShown; }
    bool drawsAnEditor() const noexcept { return editor != nullptr; }

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int width, int height, bool isMouseOver, bool isMouseDragging) override;

    //==============================================================================================
    // A double rule between menu sections; clicking it neither chooses it nor closes the menu.
    class MenuDoubleRule : public juce::PopupMenu::CustomComponent
    {
    public:
        MenuDoubleRule();
        void getIdealSize (int& idealWidth, int& idealHeight) override;
        void paint (juce::Graphics&) override;
    };

    // Empty space under a menu's last item.
    class MenuBottomPad : public juce::PopupMenu::CustomComponent
    {
    public:
        MenuBottomPad();
        void getIdealSize (int& idealWidth, int& idealHeight) override;
        void paint (juce::Graphics&) override {}
    };

    // A combo box whose menu ends with a bottom pad.
    class PaddedComboBox : public juce::ComboBox
    {
    public:
        PaddedComboBox() : juce::ComboBox (juce::String()) {}
        void showPopup() override;

        // What showPopup does when its menu closes with the given result; only while the combo exists.
        static void menuClosed (juce::Component::SafePointer<PaddedComboBox>, int result);
    };

    // The folded lower-right corner of dog-ear plates and combo boxes, for a plate of a × b.
    static void drawDogEarCorner (juce::Graphics&, int a, int b);

private:
    int theme = 0;
    juce::Component::SafePointer<juce::Component> editor;

    // The look-and-feel whose menu JUCE is building (between its parent query and its window's
    // preparation), and the menu windows of this look-and-feel's editor.
    juce::WeakReference<juce::LookAndFeel> menuBeingBuiltFor;
    juce::Array<juce::Component::SafePointer<juce::Component>> openMenuWindows;

    void drawSideTicks (juce::Graphics&, juce::Button&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringLookAndFeel)
};

// The slider text box: shows "hzEdit" sliders' values as whole hertz with separators when edited.
class HzEditLabel : public juce::Label
{
public:
    void editorShown (juce::TextEditor*) override;
};

// The bullet mark: an item whose shortcut text is exactly this shows a dot after its text.
extern const juce::String bulletGlyph;

void makeMenuItem (juce::PopupMenu::Item& item, int itemId, const juce::String& text, bool enabled, bool ticked, bool bullet);
void addMenuDoubleRule (juce::PopupMenu&, int itemId);
void addMenuBottomPad (juce::PopupMenu&);

// Where preparePopupMenuWindow puts a menu window of the given bounds on a display's user area:
// unchanged while its centre is inside, else moved and shrunk into it.
juce::Rectangle<int> placeMenuWindow (juce::Rectangle<int> window, juce::Rectangle<int> userArea);

// Whether a boolean style property is set (a true bool or a non-zero number).
bool isStyleSet (const juce::Component&, const char* property);
} // namespace sorbel
