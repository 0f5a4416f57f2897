/*
 * Moves presets and snap groups between files, built-in data and the target that holds the live
 * state. Loading a preset first fetches bytes, then parses and applies them; file and factory
 * presets share the second step. When reading or applying fails, the reason goes to lastError and
 * the current name stays; a successful load clears the one and sets the other. Saving reports
 * through an outcome value instead of lastError.
 */
#include "state/PresetManager.h"

#include "platform/RegularFile.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/SafeXml.h"
#include "state/SnapGroupFile.h"
#include "state/SnapshotSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel
{
namespace
{
// A preset is a few kilobytes; a file far larger than that is not one of ours.
constexpr std::size_t maxPresetFileBytes = 4 * 1024 * 1024;
} // namespace

PresetManager::PresetManager (PresetTarget& t, juce::Component* ownerComponent)
    : target (t), owner (ownerComponent)
{
    getUserPresetFolder().createDirectory();
}

bool PresetManager::fail (const juce::String& error)
{
    lastError = error;
    return false;
}

//==================================================================================================
FileSaveOutcome PresetManager::savePreset (const juce::String& name)
{
    FileSaveOutcome outcome;
    outcome.status = FileSaveOutcome::Status::writeFailed;

    const auto displayIds = target.getDisplayParameterIds();
    auto tree = target.buildStateTree();
    // Counts down because removing a child shifts the later ones: going up would skip the child
    // after each one removed. Parameters the target lists as display ones thus stay out of the
    // file.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (displayIds.contains (tree.getChild (i)["id"].toString()))
            tree.removeChild (i, nullptr);

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return outcome;

    // The file holds exactly what a binary round trip gives back, as the host's copy would.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    const auto readBack = parseUntrustedBinaryXml (block.getData(), block.getSize(), stateDocumentLimits);
    if (readBack == nullptr)
        return outcome;

    outcome = saveXmlUnderName (getUserPresetFolder(), name, presetExtension, *readBack);
    // The name kept is the one on disk: a save as "A/B" makes "A-B" current, matching the listed
    // file.
    if (outcome.saved())
        currentPresetName = outcome.savedName;

    return outcome;
}

bool PresetManager::readPresetFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    auto result = sorbel::readRegularFile (file, maxPresetFileBytes);

    switch (result.status)
    {
        case FileReadStatus::ok:
            bytes = std::move (result.bytes);
            return true;
        case FileReadStatus::missing:
            return fail (presetErrors::notFound);
        case FileReadStatus::notRegular:
            // A folder is no preset; a FIFO or device is something there that gives no bytes.
            return fail (file.isDirectory() ? presetErrors::notFound : presetErrors::unreadableBytes);
        case FileReadStatus::tooLarge:
            return fail (presetErrors::notXml);
        case FileReadStatus::unreadable:
            break;
    }

    return fail (presetErrors::unreadableBytes);
}

// The document is parsed here to choose the error text and to turn away a wrong root before the
// target is touched; the target then receives the raw bytes, not this parsed element.
bool PresetManager::applyPresetBytes (const juce::MemoryBlock& bytes, const juce::String& presetName)
{
    const auto size = static_cast<int> (bytes.getSize());
    const auto xml = parseUntrustedXmlBytes (bytes.getData(), size, stateDocumentLimits);

    if (xml == nullptr)
        return fail (presetErrors::notXml);

    if (! xml->getTagName().equalsIgnoreCase ("State"))
        return fail (presetErrors::wrongKind (xml->getTagName()));

    if (! target.applyPresetKeepingDisplay (bytes.getData(), size))
        return fail (presetErrors::notXml);

    lastError.clear();
    currentPresetName = presetName;
    return true;
}

bool PresetManager::loadPresetFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return readPresetFile (file, bytes) && applyPresetBytes (bytes, file.getFileNameWithoutExtension());
}

bool PresetManager::loadUserPreset (const juce::String& name)
{
    juce::MemoryBlock bytes;
    const auto file = resolvePresetFile (getUserPresetFolder(), name, presetExtension);
    // The current name becomes the name asked for, even where the file was found under its cleaned
    // spelling or with ".xml".
    return readPresetFile (file, bytes) && applyPresetBytes (bytes, name);
}

bool PresetManager::deleteUserPreset (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    file.deleteFile();

    // The current name would otherwise still name the deleted preset, so it falls back; the
    // target's state is not touched.
    if (file.getFileNameWithoutExtension() == currentPresetName)
        currentPresetName = "Default";

    return true;
}

bool PresetManager::deleteUserPreset (const juce::String& name)
{
    return deleteUserPreset (resolvePresetFile (getUserPresetFolder(), name, presetExtension));
}

bool PresetManager::loadFactoryPreset (const juce::String& displayName)
{
    const auto bytes = getFactoryPresetData (displayName);
    if (bytes.isEmpty())
        return false;

    return applyPresetBytes (bytes, displayName);
}

//==================================================================================================
FileSaveOutcome PresetManager::saveSnapGroup (const juce::String& name)
{
    const auto xml = createSnapGroupXml (target.copySnapGroup());
    // No XML means the group has no filled slot. Nothing is written then, so an existing group
    // file of that name stays.
    if (xml == nullptr)
    {
        FileSaveOutcome outcome;
        outcome.status = FileSaveOutcome::Status::nothingToSave;
        return outcome;
    }

    return saveXmlUnderName (getSnapGroupFolder(), name, snapGroupExtension, *xml);
}

bool PresetManager::loadSnapGroup (const juce::File& file, int& activeSlot)
{
    // The file is read in full before the target changes, so a failed read leaves the slots, the
    // active slot and the caller's activeSlot as they were.
    auto result = readSnapGroupFile (file);
    if (! result.group.has_value())
        return fail (result.error);

    lastError.clear();
    auto& group = *result.group;

    // The slots go in first because the next calls work on slot group.active of the new group;
    // applied earlier, that slot's old contents would be recalled.
    target.replaceSnapshotSlots (group);
    target.applySnapshotSlot (group.active);
    target.setActiveSnapshot (group.active);
    activeSlot = group.active;
    currentPresetName = target.getSlotPreset (group.active);
    return true;
}

//==================================================================================================
void PresetManager::captureSnapshot (int slot)
{
    target.captureSnapshotSlot (slot);
}

bool PresetManager::recallSnapshot (int slot)
{
    // A slot that cannot be applied leaves the current name untouched.
    if (! target.applySnapshotSlot (slot))
        return false;

    currentPresetName = SnapshotSlots::recallName (slot);
    return true;
}

bool PresetManager::slotHasData (int slot) const
{
    return target.slotHasData (slot);
}
} // namespace sorbel
