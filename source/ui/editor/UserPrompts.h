#pragma once

#include "ui/editor/FileChooserWindow.h"
#include "ui/editor/SorbelPromptOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace sorbel
{
// The prompts that ask and tell the user something, over the whole editor content, and how the
// editor's menus and file choosers are shown. Owns the prompt on show, the file chooser and the
// launchers tests put in place; it touches only the content it is lent. Answers reach their
// callbacks on a later turn of the loop and only while this part (and so its editor) exists.
// Message thread.
class UserPrompts
{
public:
    // How menus and file choosers are shown. Left empty, JUCE's popup menu shows at its target
    // and SORBEL's file chooser (launchFileChooser) opens; tests put their own in place so that
    // nothing opens a window.
    using MenuLauncher = std::function<void (juce::PopupMenu, juce::PopupMenu::Options, std::function<void (int)>)>;
    using FileChooserLauncher = std::function<void (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                                    std::function<void (const juce::File&)> done)>;

    explicit UserPrompts (juce::Component& content);
    ~UserPrompts();

    // Called before a file chooser shows (the editor leaves full screen: the always-on-top window
    // would hide the chooser).
    std::function<void()> beforeChooser;

    // A prompt over the whole content; the callback gets (1 accepted / 0 not, trimmed name).
    // False off the message thread, where nothing shows.
    bool showPromptOverlay (const juce::String& title, const juce::String& message, bool hasTextField, const juce::String& initialText,
                            const juce::String& okText, const juce::String& cancelText, SorbelPromptOverlay::ResultCallback callback);
    // A prompt without a field whose callback runs only on OK; off the message thread it shows
    // nothing, logs a line and drops the callback.
    void sorbelDialog (const juce::String& title, const juce::String& message, const juce::String& okText, const juce::String& cancelText,
                       std::function<void()> callback);
    void showConfirmBox (const juce::String& title, const juce::String& message, std::function<void()> callback, const juce::String& okText);
    void showMessageBox (const juce::String& title, const juce::String& message);
    SorbelPromptOverlay* getCurrentPrompt() const noexcept { return currentPrompt.get(); }

    void showMenu (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> done);
    void chooseFile (const juce::String& title, const juce::File& start, const juce::String& patterns,
                     std::function<void (const juce::File&)> done);

    void setMenuLauncher (MenuLauncher launcher) { menuLauncher = std::move (launcher); }
    void setFileChooserLauncher (FileChooserLauncher launcher) { chooserLauncher = std::move (launcher); }

private:
    juce::Component& content;
    MenuLauncher menuLauncher;
    FileChooserLauncher chooserLauncher;
    std::unique_ptr<FileChooserSession> fileChooser;
    std::unique_ptr<SorbelPromptOverlay> currentPrompt;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserPrompts)
    JUCE_DECLARE_NON_COPYABLE (UserPrompts)
};
} // namespace sorbel
