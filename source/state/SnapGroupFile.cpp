/*
 * Turns a group of snapshot slots into an XML element and back. Writing leaves out slots without
 * data. Reading runs from the file through the bounded XML parser to readSnapGroupXml, which
 * checks the root tag, gathers the slots that pass readSlot and settles the active index last,
 * since that depends on which slots were read. No state is kept between calls, and a failed read
 * carries its reason in the result.
 */
#include "state/SnapGroupFile.h"

#include "state/MemoryBlockText.h"
#include "state/PresetErrors.h"
#include "state/SafeXml.h"
#include "state/StateDocument.h"

namespace sorbel
{
namespace
{
constexpr const char* rootTag = "SORBELSnapGroup";
constexpr const char* slotTag = "SLOT";

// A group of four slot states is well under a megabyte; anything larger or deeper is not ours.
constexpr XmlLimits fileLimits { 4 * 1024 * 1024, 4 };

// A whole attribute text that is a plain decimal integer (optional sign, at most nine digits);
// anything else gives nothing.
std::optional<int> readWholeInteger (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.trimCharactersAtStart ("+-");

    // "-12" loses one character to the trim and passes; "+-5" loses two and is refused. Nine
    // digits reach 999999999 at most, so the value fits an int.
    if (digits.isEmpty() || digits.length() > 9 || trimmed.length() - digits.length() > 1
        || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    return trimmed.getIntValue();
}

bool isStateBlob (const juce::MemoryBlock& blob)
{
    // Parses the whole blob just to test it and discards the result. Plain XML text without the
    // binary header does not pass.
    const auto xml = parseUntrustedBinaryXml (blob.getData(), blob.getSize(), stateDocumentLimits);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("State");
}

// A SLOT element as a slot index and its content, or nothing when any part of it is unusable.
std::optional<std::pair<int, SnapGroupSlot>> readSlot (const juce::XmlElement& element)
{
    // A missing index reads as empty text and so as nothing: the element is dropped instead of
    // landing in slot 0.
    const auto index = readWholeInteger (element.getStringAttribute ("index"));
    if (! index.has_value() || ! juce::isPositiveAndBelow (*index, SnapGroup::numSlots))
        return std::nullopt;

    auto blob = decodeMemoryBlockText (element.getStringAttribute ("data"));
    if (! blob.has_value() || blob->isEmpty() || ! isStateBlob (*blob))
        return std::nullopt;

    SnapGroupSlot slot;
    slot.blob = std::move (*blob);
    slot.presetName = limitLabel (element.getStringAttribute ("preset"));
    // A missing or malformed flag reads as 0, so the slot counts as not pristine; any other whole
    // number sets it.
    slot.pristine = readWholeInteger (element.getStringAttribute ("pristine")).value_or (0) != 0;
    return std::make_pair (*index, std::move (slot));
}
} // namespace

std::unique_ptr<juce::XmlElement> createSnapGroupXml (const SnapGroup& group)
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("version", 1);
    root->setAttribute ("active", group.active);

    for (int i = 0; i < SnapGroup::numSlots; ++i)
    {
        const auto& slot = group.slots[static_cast<size_t> (i)];
        if (! slot.has_value() || slot->blob.isEmpty())
            continue;

        auto* child = root->createNewChildElement (slotTag);
        child->setAttribute ("index", i);
        child->setAttribute ("preset", slot->presetName);
        child->setAttribute ("pristine", slot->pristine ? 1 : 0);
        child->setAttribute ("data", encodeMemoryBlockText (slot->blob));
    }

    return root->getNumChildElements() > 0 ? std::move (root) : nullptr;
}

SnapGroupReadResult readSnapGroupXml (const juce::XmlElement& root)
{
    if (! root.getTagName().equalsIgnoreCase (rootTag))
        return { std::nullopt, presetErrors::wrongKind (root.getTagName()) };

    SnapGroup group;

    // When two usable elements carry the same index, the later one replaces the earlier; an
    // unusable one leaves the slot as it was.
    for (const auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (slotTag))
            if (auto slot = readSlot (*child))
                group.slots[static_cast<size_t> (slot->first)] = std::move (slot->second);

    const auto firstRead = std::find_if (group.slots.begin(), group.slots.end(),
                                         [] (const auto& slot) { return slot.has_value(); });
    if (firstRead == group.slots.end())
        return { std::nullopt, presetErrors::noUsableSlot };

    // With slots 1 and 2 read, an "active" of 9 is first held to 3; slot 3 is missing, so the step
    // below picks slot 1.
    group.active = juce::jlimit (0, SnapGroup::numSlots - 1,
                                 readWholeInteger (root.getStringAttribute ("active")).value_or (0));

    if (! group.slots[static_cast<size_t> (group.active)].has_value())
        group.active = static_cast<int> (std::distance (group.slots.begin(), firstRead));

    return { std::move (group), {} };
}

SnapGroupReadResult readSnapGroupFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return { std::nullopt, presetErrors::notFound };

    // The parser gives nullptr for oversized or too deeply nested files as well as malformed ones,
    // so all of these report notXml.
    const auto xml = readUntrustedXmlFile (file, fileLimits);
    if (xml == nullptr)
        return { std::nullopt, presetErrors::notXml };

    return readSnapGroupXml (*xml);
}
} // namespace sorbel
