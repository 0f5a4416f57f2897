// Every host parameter as a user meets it in the whole editor: in a real window (Xvfb with a window
// manager) the test moves the parameter from the host side and finds the control on screen that
// follows it, then moves that control with synthetic mouse and keyboard input and sees the host's
// parameter change. The control is not named to the test: whatever the user sees move is the
// control, so a control that is missing, hidden, off screen or attached to the wrong parameter
// shows as a failure of that parameter's row.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "ui/editor/ChainSection.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/views/CorrelationView.h"

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace sorbel;
using sorbel::test::hasDisplay;
using sorbel::test::pumpMessagesFor;
using sorbel::test::pumpUntil;

// What a user sees of a control: a knob's value, a switch's state and caption, a menu box's item,
// a readout's text.
std::string lookOf (juce::Component& c)
{
    if (auto* s = dynamic_cast<juce::Slider*> (&c))
        return "S" + std::to_string (s->getValue()) + (s->isTwoValue() ? std::to_string (s->getMinValue()) + std::to_string (s->getMaxValue()) : "");
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        return std::string ("B") + (b->getToggleState() ? "1" : "0") + b->getButtonText().toStdString();
    if (auto* m = dynamic_cast<juce::ComboBox*> (&c))
        return "C" + std::to_string (m->getSelectedId()) + m->getText().toStdString();
    if (auto* l = dynamic_cast<juce::Label*> (&c))
        return "L" + l->getText().toStdString();
    if (auto* section = dynamic_cast<ChainSection*> (&c))
        return std::string ("X") + (section->isPowered() ? "1" : "0") + (section->isActive() ? "1" : "0");
    return {};
}

bool isControl (juce::Component& c)
{
    return dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::Button*> (&c) != nullptr
        || dynamic_cast<juce::ComboBox*> (&c) != nullptr || dynamic_cast<juce::Label*> (&c) != nullptr
        || dynamic_cast<ChainSection*> (&c) != nullptr;
}

// A control the user can see and reach: showing, with an area inside the window.
bool onScreen (juce::Component& c, juce::Component& window)
{
    if (! c.isShowing() || c.getWidth() < 2 || c.getHeight() < 2)
        return false;
    const auto area = window.getLocalArea (&c, c.getLocalBounds());
    return window.getLocalBounds().contains (area.getCentre());
}

void collect (juce::Component& c, juce::Component& window, std::vector<juce::Component*>& out)
{
    for (auto* child : c.getChildren())
    {
        if (isControl (*child) && onScreen (*child, window))
            out.push_back (child);
        // A slider's or menu box's own parts (text box, popup label) are not separate controls.
        if (dynamic_cast<juce::Slider*> (child) == nullptr && dynamic_cast<juce::ComboBox*> (child) == nullptr)
            collect (*child, window, out);
    }
}

std::string describe (juce::Component& c)
{
    std::string d = typeid (c).name();
    const auto tip = c.getProperties()["tipKey"].toString();
    if (tip.isNotEmpty())
        d += " tip=" + tip.toStdString();
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        d += " '" + b->getButtonText().toStdString() + "'";
    if (auto* l = dynamic_cast<juce::Label*> (&c))
        d += " label'" + l->getText().toStdString() + "'";
    d += " " + c.getName().toStdString();
    return d;
}
} // namespace


namespace
{
// The parameters the editor deliberately shows no control for, and why.
struct NoControl
{
    const char* id;
    const char* reason;
};

const NoControl withoutControl[] = {
    { pid::eqPlink[0], "the partial link follows the EQ model (the L models link every band); the per-band switch is not automatable and is only carried with the state" },
    { pid::eqPlink[1], "as eq_plink0" },
    { pid::eqPlink[2], "as eq_plink0" },
    { pid::eqPlink[3], "as eq_plink0" },
    { pid::eqPlink[4], "as eq_plink0" },
    { pid::eqListen, "momentary: the EQ panel sets it while the user holds a band to listen and clears it on release; the editor also clears it when it closes" },
    { pid::deListen, "momentary: the de-esser panel sets it while the user holds a unit to listen and clears it on release" },
    { pid::limOs, "carried by a hidden menu box of the limiter panel; the user chooses inter-sample detection through the quality menus, which write lim_quality" },
    { pid::limPlayQuality, "carried by a hidden menu box; the PLAY menu writes the play half of lim_quality" },
    { pid::limRenderQuality, "carried by a hidden menu box; the EXPORT menu writes the render half of lim_quality" },
    { pid::unityRender, "an item of the limiter's EXPORT menu (UNITY PRINT), seen only while that menu is open" },
    { pid::engComp, "read by no processing: kept with the state so that the support report can print it" },
    { pid::engSat, "read by no processing: kept with the state so that the support report can print it" },
    { pid::engEq, "read by no processing: kept with the state so that the support report can print it" },
    { pid::engDe, "read by no processing: kept with the state so that the support report can print it" },
    { pid::engWide, "read by no processing: kept with the state so that the support report can print it" },
    { pid::engLim, "read by no processing: kept with the state so that the support report can print it" },
};

const char* reasonWithoutControl (std::string_view id)
{
    for (const auto& row : withoutControl)
        if (id == row.id)
            return row.reason;
    return nullptr;
}

// Other parameters a control needs before it shows: the partial bands' amount, width and link
// controls take the gain knobs' places under a PARTIAL model.
std::vector<std::pair<const char*, float>> setupFor (std::string_view id)
{
    if (id.rfind ("eq_pamt", 0) == 0 || id.rfind ("eq_pwid", 0) == 0 || id.rfind ("eq_plink", 0) == 0)
        return { { pid::eqModel, 5.0f } };
    if (id.rfind ("sat_post_", 0) == 0 && id != pid::satPostEn)
        return { { pid::satPostEn, 1.0f } };
    if (id == pid::limBitdepth || id == pid::limDitherType)
        return { { pid::limDitherEn, 1.0f } };
    return {};
}

// Switches the panels paint themselves rather than make of components: where each lies in the
// window, for the pixels that must follow and the click that must write.
std::optional<juce::Rectangle<float>> paintedSwitch (MasteringChainEditor& editor, std::string_view id)
{
    auto inEditor = [&editor] (juce::Component& panel, juce::Rectangle<float> r) { return editor.getLocalArea (&panel, r); };
    auto& de = editor.getDeEsserPanel();
    if (id == pid::deEn)
        return inEditor (de, de.headerArea[0].toFloat());
    if (id == pid::de2En)
        return inEditor (de, de.headerArea[1].toFloat());
    if (id == pid::widePower)
        return inEditor (editor.getWidePanel(), editor.getWidePanel().powerSwitchArea);
    if (id == pid::limPower)
        return inEditor (editor.getLimiterPanel(), editor.getLimiterPanel().getPowerRect());
    return std::nullopt;
}

// The image view's own settings are rows of buttons it paints, one per choice (the zoom: one per
// zoom step), in view coordinates; the values each button sets, in the parameter's own units.
struct PaintedChoice
{
    std::vector<juce::Rectangle<float>> buttons;
    std::vector<float> values;
};

std::optional<PaintedChoice> imageViewChoice (const CorrelationView& view, std::string_view id)
{
    const auto areas = view.getHitAreas();
    auto make = [] (const auto& rects, std::vector<float> values) { return PaintedChoice { { rects.begin(), rects.end() }, std::move (values) }; };
    if (id == pid::gonPersist)
        return make (areas.persistButtons, { 0, 1, 2 });
    if (id == pid::gonSpeed)
        return make (areas.speedButtons, { 0, 1, 2 });
    if (id == pid::gonType)
        return make (areas.typeButtons, { 0, 1 });
    if (id == pid::gonZoom)
        return make (areas.zoomButtons, { 0.5f, 1.0f, 2.0f, 4.0f });
    return std::nullopt;
}

bool pixelsEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

int priority (juce::Component& c)
{
    if (dynamic_cast<juce::Slider*> (&c) != nullptr) return 0;
    if (dynamic_cast<ChainSection*> (&c) != nullptr) return 1;
    if (dynamic_cast<juce::Button*> (&c) != nullptr) return 2;
    if (dynamic_cast<juce::ComboBox*> (&c) != nullptr) return 3;
    return 4;
}

class ParameterWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";
        processor = std::make_unique<MasteringChainProcessor>();
        processor->prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<MasteringChainEditor*> (processor->createEditor()));
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        pumpMessagesFor (600);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        pumpMessagesFor (20);
        if (processor != nullptr)
            processor->stopMainQueueProbe();
    }

    std::map<juce::Component*, std::string> looks()
    {
        std::vector<juce::Component*> controls;
        collect (*editor, *editor, controls);
        std::map<juce::Component*, std::string> result;
        for (auto* c : controls)
            result[c] = lookOf (*c);
        return result;
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->getValueTreeState().getParameter (id); }

    void setFromHost (const char* id, float real)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (real));
    }

    // The controls whose look changed, best to move first.
    std::vector<juce::Component*> followersAfter (const std::map<juce::Component*, std::string>& before)
    {
        std::vector<juce::Component*> changed;
        pumpUntil ([&]
        {
            changed.clear();
            for (const auto& [c, look] : looks())
                if (auto it = before.find (c); it == before.end() || it->second != look)
                    changed.push_back (c);
            return ! changed.empty();
        }, 1500);
        pumpMessagesFor (40);
        changed.clear();
        for (const auto& [c, look] : looks())
            if (auto it = before.find (c); it == before.end() || it->second != look)
                changed.push_back (c);
        std::stable_sort (changed.begin(), changed.end(), [] (auto* a, auto* b) { return priority (*a) < priority (*b); });
        return changed;
    }

    juce::Point<float> centreOf (juce::Component& c) { return editor->getLocalPoint (&c, c.getLocalBounds().toFloat().getCentre()); }

    std::set<juce::Component*> desktopWindows()
    {
        std::set<juce::Component*> windows;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != editor.get() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                windows.insert (c);
        return windows;
    }

    juce::Component* newestMenu (const std::set<juce::Component*>& before)
    {
        juce::Component* newest = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != editor.get() && before.count (c) == 0
                                                    && dynamic_cast<juce::TooltipWindow*> (c) == nullptr && c->isShowing())
                newest = c;
        return newest;
    }

    static void press (juce::Component& menu, int key) { menu.keyPressed (juce::KeyPress (key)); }

    // Clicks the control as a user does; when the click opens a menu, picks its entries one after
    // another with the keyboard (down, return; right into a submenu) until the value moves.
    bool clickAndChoose (juce::Component& c, juce::RangedAudioParameter& p, juce::Point<float> at)
    {
        const float start = p.getValue();
        test::MouseDriver mouse (*editor);
        for (int entry = 1; entry <= 10; ++entry)
        {
            const auto before = desktopWindows();
            mouse.click (at);
            pumpMessagesFor (30);
            if (std::abs (p.getValue() - start) > 1.0e-6f)
                return true;
            juce::Component* menu = nullptr;
            pumpUntil ([&] { return (menu = newestMenu (before)) != nullptr; }, 400);
            if (menu == nullptr)
                return false; // a click that neither moved the value nor opened a menu
            for (int i = 0; i < entry; ++i)
                press (*menu, juce::KeyPress::downKey);
            press (*menu, juce::KeyPress::returnKey);
            pumpMessagesFor (30);
            if (auto* sub = newestMenu (before); sub != nullptr)
            {
                press (*sub, juce::KeyPress::rightKey);
                pumpMessagesFor (30);
                if (auto* inner = newestMenu (before); inner != nullptr)
                {
                    press (*inner, juce::KeyPress::returnKey);
                    pumpMessagesFor (30);
                }
            }
            juce::PopupMenu::dismissAllActiveMenus();
            pumpMessagesFor (30);
            if (std::abs (p.getValue() - start) > 1.0e-6f)
                return true;
        }
        (void) c;
        return false;
    }

    bool dragSlider (juce::Slider& s, juce::RangedAudioParameter& p)
    {
        const float start = p.getValue();
        auto centre = centreOf (s);
        if (! s.isRotary() && ! s.isTwoValue() && ! s.isThreeValue())
        {
            // A linear slider (the input fader) takes the drag on its thumb.
            const auto along = static_cast<float> (s.getPositionOfValue (s.getValue()));
            const auto local = s.isVertical() ? juce::Point<float> (s.getWidth() / 2.0f, along) : juce::Point<float> (along, s.getHeight() / 2.0f);
            centre = editor->getLocalPoint (&s, local);
        }
        const float direction = start < 0.5f ? 1.0f : -1.0f; // up and right raise the value
        test::MouseDriver mouse (*editor);
        mouse.move (centre);
        mouse.down (centre);
        for (int step = 1; step <= 8; ++step)
            mouse.drag (centre + juce::Point<float> (direction * 8.0f * step, -direction * 8.0f * step));
        mouse.up (centre + juce::Point<float> (direction * 64.0f, -direction * 64.0f));
        pumpMessagesFor (30);
        return std::abs (p.getValue() - start) > 1.0e-6f;
    }

    // Types the other value's text into a readout as a user does (the label's editor, return).
    bool typeInto (juce::Label& label, juce::RangedAudioParameter& p)
    {
        const float start = p.getValue();
        if (! label.isEditable())
            return false;
        label.showEditor();
        auto* field = label.getCurrentTextEditor();
        if (field == nullptr)
            return false;
        field->selectAll();
        field->insertTextAtCaret (p.getCurrentValueAsText().isEmpty() ? "1" : p.getText (start < 0.5f ? 0.7f : 0.3f, 0));
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessagesFor (30);
        return std::abs (p.getValue() - start) > 1.0e-6f;
    }

    bool move (juce::Component& c, juce::RangedAudioParameter& p, std::string_view id)
    {
        if (auto* s = dynamic_cast<juce::Slider*> (&c))
            return dragSlider (*s, p);
        if (auto* section = dynamic_cast<ChainSection*> (&c))
        {
            const bool power = id.find ("_power") != std::string_view::npos;
            const auto at = power ? editor->getLocalPoint (section, section->getPowerLedBounds().getCentre())
                                  : centreOf (section->getBypassButton());
            return clickAndChoose (c, p, at);
        }
        if (dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr)
            return clickAndChoose (c, p, centreOf (c));
        if (auto* l = dynamic_cast<juce::Label*> (&c))
            return typeInto (*l, p);
        return false;
    }

    // Shows the image view in place of the analyser (its header button, clicked), walks one of its
    // painted choices and hides the view again.
    bool walkImageViewChoice (const char* id)
    {
        auto& view = editor->getImageView();
        test::MouseDriver mouse (*editor);
        auto& button = editor->getImageViewButton();
        mouse.click (centreOf (button));
        const bool shown = pumpUntil ([&] { return view.isShowing() && imageViewChoice (view, id)->buttons[0].getWidth() > 0.0f; }, 3000);
        EXPECT_TRUE (shown) << id << ": the image view did not show its buttons";
        bool written = false;
        if (shown)
        {
            auto& p = parameter (id);
            const auto choice = *imageViewChoice (view, id);
            auto group = choice.buttons[0];
            for (const auto& b : choice.buttons)
                group = group.getUnion (b);
            const auto inEditor = editor->getLocalArea (&view, group).getSmallestIntegerContainer();

            // The host picks another step: the row's look follows.
            const auto shownBefore = editor->createComponentSnapshot (inEditor);
            const auto now = p.convertFrom0to1 (p.getValue());
            int current = 0;
            for (size_t k = 0; k < choice.values.size(); ++k)
                if (std::abs (choice.values[k] - now) < std::abs (choice.values[static_cast<size_t> (current)] - now))
                    current = static_cast<int> (k);
            const int hostStep = (current + 1) % static_cast<int> (choice.values.size());
            p.setValueNotifyingHost (p.convertTo0to1 (choice.values[static_cast<size_t> (hostStep)]));
            EXPECT_TRUE (pumpUntil ([&] { return ! pixelsEqual (shownBefore, editor->createComponentSnapshot (inEditor)); }, 2000))
                << id << ": the image view's buttons did not follow the host's change";

            // The user clicks another step's button: the host sees that step.
            const int userStep = (hostStep + 1) % static_cast<int> (choice.values.size());
            mouse.click (editor->getLocalPoint (&view, choice.buttons[static_cast<size_t> (userStep)].getCentre()));
            pumpMessagesFor (40);
            written = std::abs (p.convertFrom0to1 (p.getValue()) - choice.values[static_cast<size_t> (userStep)]) < 1.0e-3f;
            EXPECT_TRUE (written) << id << ": a click on the image view's button did not set its step";
        }
        mouse.click (centreOf (button));
        pumpUntil ([&] { return ! view.isShowing(); }, 2000);
        return written;
    }

    std::unique_ptr<MasteringChainProcessor> processor;
    std::unique_ptr<MasteringChainEditor> editor;
};

// A host-side move to a value visibly different from the present one.
float otherValue (const params::Definition& def, const juce::RangedAudioParameter& p)
{
    const float now = p.getValue();
    if (def.kind == params::Kind::floating)
        return now < 0.5f ? 0.8f : 0.2f;
    const int steps = p.getNumSteps();
    const int index = juce::roundToInt (now * static_cast<float> (steps - 1));
    return static_cast<float> ((index + 1) % steps) / static_cast<float> (steps - 1);
}

TEST_F (ParameterWalk, EveryParameterWithAControlFollowsTheHostAndTheControlWritesIt)
{
    for (const auto& row : withoutControl)
        EXPECT_NE (params::find (row.id), nullptr) << row.id << " is listed without a control but is no parameter";

    int walked = 0;
    for (const auto& def : params::table)
    {
        if (reasonWithoutControl (def.id) != nullptr)
            continue;
        SCOPED_TRACE (def.id);
        auto& p = parameter (def.id);
        const float original = p.getValue();
        std::vector<std::pair<const char*, float>> restore;
        for (const auto& [id, value] : setupFor (def.id))
        {
            restore.emplace_back (id, parameter (id).getValue());
            setFromHost (id, value);
        }
        pumpMessagesFor (60);

        if (std::string_view (def.id).rfind ("gon_", 0) == 0)
            walked += walkImageViewChoice (def.id) ? 1 : 0;
        else if (const auto area = paintedSwitch (*editor, def.id))
        {
            // A painted switch: its pixels follow the host, a click on it writes the parameter.
            const auto shown = editor->createComponentSnapshot (area->getSmallestIntegerContainer());
            p.setValueNotifyingHost (otherValue (def, p));
            EXPECT_TRUE (pumpUntil ([&] { return ! pixelsEqual (shown, editor->createComponentSnapshot (area->getSmallestIntegerContainer())); }, 1500))
                << def.id << ": the painted switch did not follow the host's change";
            const float hostValue = p.getValue();
            test::MouseDriver mouse (*editor);
            mouse.click (area->getCentre());
            pumpMessagesFor (40);
            const bool written = std::abs (p.getValue() - hostValue) > 1.0e-6f;
            EXPECT_TRUE (written) << def.id << ": a click on the painted switch did not move the parameter";
            walked += written ? 1 : 0;
        }
        else
        {
            // The host moves the parameter: something on screen must show it.
            const auto before = looks();
            p.setValueNotifyingHost (otherValue (def, p));
            const auto followers = followersAfter (before);
            EXPECT_FALSE (followers.empty()) << def.id << ": no control on screen followed the host's change";

            // The user moves the control that followed: the host must see the parameter move.
            bool written = false;
            std::string tried;
            for (auto* c : followers)
            {
                tried += " " + describe (*c);
                if ((written = move (*c, p, def.id)))
                    break;
            }
            if (! followers.empty())
            {
                EXPECT_TRUE (written) << def.id << ": moving the control did not move the parameter; tried" << tried;
            }
            walked += written ? 1 : 0;
        }

        p.setValueNotifyingHost (original);
        for (const auto& [id, value] : restore)
            parameter (id).setValueNotifyingHost (value);
        pumpMessagesFor (40);
    }
    EXPECT_EQ (walked + static_cast<int> (std::size (withoutControl)), params::numParameters);
}
} // namespace
