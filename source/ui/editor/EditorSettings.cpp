#include "processor/MasteringChainProcessor.h"
#include "ui/editor/DiagnosticLogFile.h"
#include "ui/editor/MasteringChainEditor.h"

// The settings card: a toggle on the header's settings button. The card covers the whole design
// space and takes every click there; its callbacks capture the editor, so the editor deletes an
// open card before anything else goes.
namespace sorbel
{
void MasteringChainEditor::openSettingsDialog()
{
    if (settingsDialog != nullptr)
    {
        settingsDialog.reset();
        return;
    }

    SettingsDialog::Callbacks callbacks;
    callbacks.getEngineChoice = [this] { return analyser.engineChoice.load(); };
    callbacks.setEngineChoice = [this] (int choice) { analyser.setEngineChoice (choice); };
    callbacks.getEngineStatus = [this] { return analyser.getEngineStatusText(); };
    callbacks.getDisplayPriority = [this] { return analyser.displayPriority.load(); };
    callbacks.setDisplayPriority = [this] (int priority) { analyser.setDisplayPriority (priority); };
    callbacks.makeSupportReport = [this] { return sorbel::provideSupportReportText (*this); };
    // The GR READOUT row is not offered by this editor.
    callbacks.getEqThreadMode = [this] { return processor.getDiagnostics().eqThreadMode.load(); };
    callbacks.setEqThreadMode = [this] (int mode) { processor.setEqThreadMode (mode); };
    callbacks.getEqThreadStatus = [this] { return processor.describeEqThreadStatus(); };
    callbacks.openManual = [] (juce::String& message) { return sorbel::openUserManual (message); };
    callbacks.leaveFullScreen = [this] { exitFullScreen(); };

    settingsDialog = std::make_unique<SettingsDialog> (std::move (callbacks));
    settingsDialog->onClose = [safe = juce::Component::SafePointer<MasteringChainEditor> (this)]
    {
        if (safe != nullptr)
            safe->settingsDialog.reset();
    };

    content.addChildComponent (*settingsDialog, -1);
    settingsDialog->setVisible (true);
    settingsDialog->setBounds (0, 0, designWidth, designHeight);
    settingsDialog->toFront (false);
}
} // namespace sorbel
