#pragma once

// The editor of a processor in its own desktop window (Xvfb with a window manager), with menus
// and file choosers caught as data instead of shown, for tests of what the header's actions do.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

namespace sorbel::test
{
// One menu the editor asked to show: the menu itself, its options and the callback that its
// choice would have reached.
struct CaughtMenu
{
    juce::PopupMenu menu;
    juce::PopupMenu::Options options;
    std::function<void (int)> choose;
};

// One file chooser the editor asked for.
struct CaughtChooser
{
    juce::String title, patterns;
    juce::File start;
    std::function<void (const juce::File&)> done;
};

struct EditorWindow
{
    explicit EditorWindow (MasteringChainProcessor& p) : processor (p)
    {
        editor.reset (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
        editor->setMenuLauncher ([this] (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> done)
                                 { menus.push_back ({ std::move (menu), std::move (options), std::move (done) }); });
        editor->setFileChooserLauncher ([this] (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                                std::function<void (const juce::File&)> done)
                                        { choosers.push_back ({ title, patterns, start, std::move (done) }); });
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        pumpMessagesFor (60);
    }

    ~EditorWindow()
    {
        close();
        processor.stopMainQueueProbe();
    }

    void close()
    {
        editor.reset();
        pumpMessagesFor (20);
    }

    MasteringChainEditor* operator->() const { return editor.get(); }

    // Clicks the preset button and gives back the menu it opened.
    CaughtMenu& openPresetMenu()
    {
        const auto before = menus.size();
        editor->getPresets().getPresetButton().triggerClick();
        pumpUntil ([&] { return menus.size() > before; });
        EXPECT_GT (menus.size(), before) << "the preset button opened no menu";
        return menus.back();
    }

    // The id of the item with this text in a menu or its submenus; nullopt when there is none.
    static std::optional<int> idOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem().itemID;
        return std::nullopt;
    }

    // Opens the preset menu and chooses the item with this text.
    void choose (const juce::String& text)
    {
        auto& caught = openPresetMenu();
        const auto id = idOf (caught.menu, text);
        ASSERT_TRUE (id.has_value()) << text;
        caught.choose (*id);
        pumpMessagesFor (10);
    }

    // The current prompt once it shows (nullptr when none came).
    SorbelPromptOverlay* waitForPrompt()
    {
        pumpUntil ([&] { return editor->getCurrentPrompt() != nullptr; });
        return editor->getCurrentPrompt();
    }

    // Presses a prompt's OK or Cancel and waits until the prompt is gone.
    void answer (bool ok)
    {
        auto* prompt = waitForPrompt();
        ASSERT_NE (prompt, nullptr);
        (ok ? prompt->okButton : prompt->cancelButton).triggerClick();
        pumpUntil ([&] { return editor->getCurrentPrompt() != prompt; });
        pumpMessagesFor (10);
    }

    // Types a name into the prompt's field as a user would (through the field's input filter) and
    // presses OK.
    void typeNameAndAccept (const juce::String& name)
    {
        auto* prompt = waitForPrompt();
        ASSERT_NE (prompt, nullptr);
        ASSERT_TRUE (prompt->hasTextField);
        prompt->nameField.selectAll();
        prompt->nameField.insertTextAtCaret (name);
        answer (true);
    }

    // Runs the editor's undo debounce until the change in progress is a step.
    void commit()
    {
        for (int i = 0; i < 6; ++i)
            processor.commitPendingUndoStep();
    }

    MasteringChainProcessor& processor;
    std::unique_ptr<MasteringChainEditor> editor;
    // Deques: a caught menu's choice may open the next menu while it runs.
    std::deque<CaughtMenu> menus;
    std::deque<CaughtChooser> choosers;
};

// A click as a user makes it: through the button's own (posted) click, then the loop runs it.
// Waits until the button is enabled and the click has arrived (on a loaded machine the posted
// message can sit behind others for longer than any fixed wait) and says so when either never
// happens. The click may delete its own button (a prompt's OK ends the prompt, whose removal is
// posted and can run while this still waits): the button is only touched while it exists.
inline void click (juce::Button& button)
{
    struct Arrival : juce::Button::Listener
    {
        bool arrived = false;
        void buttonClicked (juce::Button*) override { arrived = true; }
    } arrival;

    const auto name = button.getButtonText();
    const juce::Component::SafePointer<juce::Button> stillThere (&button);

    // A button the editor's status pass enables (undo after a step) may still wait for its tick.
    pumpUntil ([&] { return button.isEnabled(); }, 1000);
    EXPECT_TRUE (button.isEnabled()) << name << ": a click on a disabled button does nothing";
    button.addListener (&arrival);
    button.triggerClick();
    const bool arrived = pumpUntil ([&] { return arrival.arrived || stillThere.getComponent() == nullptr; }) && arrival.arrived;
    if (auto* still = stillThere.getComponent())
        still->removeListener (&arrival);
    EXPECT_TRUE (arrived) << name << ": the click never arrived";
    pumpMessagesFor (15);
}

inline void setParameter (MasteringChainProcessor& p, const char* id, float value)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float parameterValue (MasteringChainProcessor& p, const char* id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}
} // namespace sorbel::test
