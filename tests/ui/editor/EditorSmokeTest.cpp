/*
 * Opens the plug-in's editor with no window of its own, checks its size, renders it once into an
 * image and saves that as a PNG in the temporary folder.
 */
#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
TEST (Editor, OpensAtItsDesignSizeAndPaints)
{
    MasteringChainProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), MasteringChainEditor::designWidth);
    EXPECT_EQ (editor->getHeight(), MasteringChainEditor::designHeight);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), 1320);

    // Keep a picture for people to look at.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-editor.png");
    juce::FileOutputStream stream (file);
    if (stream.openedOk())
    {
        // A FileOutputStream starts at the end of an existing file, so a second run would
        // otherwise append to the old picture.
        stream.setPosition (0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    editor.reset();
    processor.stopMainQueueProbe();
}
} // namespace
