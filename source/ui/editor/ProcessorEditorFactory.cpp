// The processor's editor factory lives with the editor, so that the processor's own folder
// includes nothing of the user interface.

#include "processor/ActivityPhases.h"
#include "processor/MasteringChainProcessor.h"

#include "platform/Clock.h"
#include "ui/editor/EditorWarmUp.h"
#include "ui/editor/MasteringChainEditor.h"


namespace sorbel
{
juce::AudioProcessorEditor* MasteringChainProcessor::createEditor()
{
    const ActivityScope phase (*this, phaseEditorCreate);
    noteEditorStage (0);

    if (mainQueueProbe == nullptr)
    {
        mainQueueProbe = std::make_unique<MainQueueProbe> (diagnostics);
        mainQueueProbe->startThread();
    }

    const auto start = sorbel::highResolutionMs();
    auto editor = std::make_unique<MasteringChainEditor> (*this);
    const auto elapsed = sorbel::highResolutionMs() - start;

    noteEditorStage (1);
    diagnostics.editorBuildLastMs.store (elapsed);
    diagnostics.editorBuildWorstMs.store (juce::jmax (diagnostics.editorBuildWorstMs.load(), elapsed));
    diagnostics.editorBuildCount.fetch_add (1);

    return editor.release();
}

void MasteringChainProcessor::warmUpForEditor()
{
    sorbel::startEditorWarmUp();
}
} // namespace sorbel
