/*
 * Turns mouse events on the editor into counters, a last pointer position and a short ring of
 * press records. A press updates the pointer and the count, then runs the onPress callback, and
 * only then goes into the ring. getClickRecords unrolls that ring into a plain list.
 */
#include "ui/editor/ClickRecorder.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace sorbel
{
namespace
{
juce::String className (const juce::Component* c)
{
    if (c == nullptr)
        return "(none)";
    // Dereferencing gives the object's dynamic type, so a derived class is named; on a null
    // pointer typeid would throw, hence the check above.
    const char* mangled = typeid (*c).name();
    int status = 0;
    // The demangler returns a malloc'd buffer, so the deleter has to be free.
    std::unique_ptr<char, decltype (&std::free)> readable (abi::__cxa_demangle (mangled, nullptr, nullptr, &status), &std::free);
    if (status != 0 || readable == nullptr)
        return mangled;
    // Our own classes by the names a reader of the report knows them by; JUCE's keep "juce::".
    const juce::String name (readable.get());
    return name.startsWith ("sorbel::") ? name.substring (8) : name;
}
} // namespace

ClickRecorder::ClickRecorder (juce::Component& editorToWatch, juce::Component& contentOfEditor)
    : editor (editorToWatch), content (contentOfEditor)
{
}

void ClickRecorder::notePointer (const juce::MouseEvent& e)
{
    if (e.source.getIndex() == 0 && e.eventComponent != nullptr)
        pointer = e.eventComponent->localPointToGlobal (e.position);
}

void ClickRecorder::mouseDown (const juce::MouseEvent& e)
{
    notePointer (e);
    ++pressCount;
    if (onPress)
        onPress (e);
    recordPress (e);
}

void ClickRecorder::mouseUp (const juce::MouseEvent& e)
{
    notePointer (e);
    ++releaseCount;
}

void ClickRecorder::recordPress (const juce::MouseEvent& e)
{
    // clickCount keeps growing and just the index wraps: the eleventh press (clickCount 10) lands
    // on slot 0 and replaces the oldest record.
    auto& record = ring[static_cast<size_t> (clickCount % kept)];
    const auto local = e.getEventRelativeTo (&editor).getPosition();
    record.x = local.x;
    record.y = local.y;
    record.receiver = className (e.eventComponent);

    const auto inContent = content.getLocalPoint (&editor, local);
    juce::Component* found = content.getComponentAt (inContent);
    if (found == &content)
        found = nullptr; // the content takes no clicks itself: a press there found nothing
    record.atPoint = className (found);
    if (auto* button = dynamic_cast<juce::Button*> (found); button != nullptr && button->getButtonText().isNotEmpty())
        record.atPoint << " \"" << button->getButtonText() << "\"";

    ++clickCount;
}

std::vector<ClickRecord> ClickRecorder::getClickRecords() const
{
    std::vector<ClickRecord> records;
    // After 13 presses i runs from 3 to 12, reading slots 3 to 9 and then 0 to 2.
    const int shown = juce::jmin (clickCount, kept);
    for (int i = clickCount - shown; i < clickCount; ++i)
        records.push_back (ring[static_cast<size_t> (i % kept)]);
    return records;
}
} // namespace sorbel
