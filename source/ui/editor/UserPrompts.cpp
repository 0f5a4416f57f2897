#include "ui/editor/UserPrompts.h"

#include "ui/editor/EditorGeometry.h"

namespace sorbel
{
namespace
{
bool onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

void logRefusedPrompt (const juce::String& title, const juce::String& message)
{
    juce::Logger::writeToLog (juce::String::fromUTF8 ("sorbelDialog: \xe3\x83\xa1\xe3\x83\x83\xe3\x82\xbb\xe3\x83\xbc\xe3\x82\xb8"
                                                      "\xe3\x82\xb9\xe3\x83\xac\xe3\x83\x83\xe3\x83\x89\xe5\xa4\x96\xe3\x81\xae"
                                                      "\xe3\x81\x9f\xe3\x82\x81\xe7\xaa\x93\xe3\x82\x92\xe5\x87\xba\xe3\x81\x97"
                                                      "\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93: ")
                              + title + " / " + message);
}
} // namespace

UserPrompts::UserPrompts (juce::Component& contentToCover) : content (contentToCover)
{
}

UserPrompts::~UserPrompts() = default;

bool UserPrompts::showPromptOverlay (const juce::String& title, const juce::String& message, bool hasTextField,
                                              const juce::String& initialText, const juce::String& okText,
                                              const juce::String& cancelText, SorbelPromptOverlay::ResultCallback callback)
{
    // Components belong to the message thread; a prompt asked for anywhere else is not shown.
    if (! onMessageThread())
    {
        logRefusedPrompt (title, message);
        return false;
    }

    // A replaced prompt goes without a word: its callback is never called.
    currentPrompt.reset();

    auto prompt = std::make_unique<SorbelPromptOverlay> (title, message, hasTextField, initialText, okText, cancelText);
    // A prompt finished and then replaced before its result ran must neither remove its
    // successor nor answer: the result counts only while its own prompt is the current one.
    prompt->onResult = [safe = juce::WeakReference<UserPrompts> (this),
                        self = juce::Component::SafePointer<SorbelPromptOverlay> (prompt.get()), callback] (int accepted, juce::String text)
    {
        if (safe == nullptr || self == nullptr || safe->currentPrompt.get() != self.getComponent())
            return;
        safe->currentPrompt.reset();
        if (callback)
            callback (accepted, text);
    };

    content.addAndMakeVisible (*prompt);
    prompt->setBounds (0, 0, designWidth, designHeight);
    prompt->toFront (false);
    currentPrompt = std::move (prompt);

    return juce::MessageManager::callAsync ([safe = juce::WeakReference<UserPrompts> (this)]
    {
        if (safe == nullptr || safe->currentPrompt == nullptr)
            return;
        auto& shown = *safe->currentPrompt;
        if (shown.hasTextField)
            shown.nameField.grabKeyboardFocus();
        else
            shown.grabKeyboardFocus();
    });
}

void UserPrompts::sorbelDialog (const juce::String& title, const juce::String& message, const juce::String& okText,
                                         const juce::String& cancelText, std::function<void()> callback)
{
    if (! onMessageThread())
    {
        logRefusedPrompt (title, message);
        return;
    }

    showPromptOverlay (title, message, false, {}, okText, cancelText, [callback = std::move (callback)] (int accepted, juce::String)
    {
        if (accepted == 1 && callback)
            callback();
    });
}

void UserPrompts::showConfirmBox (const juce::String& title, const juce::String& message, std::function<void()> callback,
                                           const juce::String& okText)
{
    sorbelDialog (title, message, okText, "Cancel", std::move (callback));
}

void UserPrompts::showMessageBox (const juce::String& title, const juce::String& message)
{
    sorbelDialog (title, message, "OK", {}, {});
}

//==================================================================================================
void UserPrompts::showMenu (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> done)
{
    if (menuLauncher)
    {
        menuLauncher (std::move (menu), std::move (options), std::move (done));
        return;
    }
    menu.showMenuAsync (options, std::move (done));
}

void UserPrompts::chooseFile (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                       std::function<void (const juce::File&)> done)
{
    // The full-screen window stays above every other window: a chooser opened over it would open
    // behind it.
    if (beforeChooser)
        beforeChooser();

    // Whatever chooser runs, its answer reaches this editor only while it exists.
    auto guarded = [safe = juce::WeakReference<UserPrompts> (this), done = std::move (done)] (const juce::File& file)
    {
        if (safe != nullptr && done)
            done (file);
    };

    if (chooserLauncher)
    {
        chooserLauncher (title, start, patterns, std::move (guarded));
        return;
    }

    // The chooser is the editor's own, so it goes with the editor and its callback with it.
    fileChooser.reset();
    fileChooser = launchFileChooser ({ title, start, patterns, false }, std::move (guarded));
}
} // namespace sorbel
