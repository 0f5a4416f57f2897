// Fuzzes the XML check against the parser it guards: whatever text the check accepts, JUCE's
// parser must reach no element deeper than the check saw, and no deeper than the cap. The parse
// runs on a thread with a small stack, so that nesting the check missed crashes here instead of
// passing unseen. The first byte picks the depth cap (1 to 16); the rest is the bytes of a stored
// document, read as a preset or settings file is read (UTF-8 with or without a byte-order mark, or
// UTF-16 in either byte order).

#include "state/SafeXml.h"
#include "state/XmlShape.h"

#include <pthread.h>

using namespace sorbel;

namespace
{
int depthOf (const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = juce::jmax (deepest, depthOf (*child));
    return deepest + 1;
}

struct ParseJob
{
    const juce::String* text;
    int depth = -1; // -1: the parser gave no document
};

void* parse (void* argument)
{
    auto& job = *static_cast<ParseJob*> (argument);
    juce::XmlDocument document (*job.text);
    document.setEmptyTextElementsIgnored (true);
    if (const auto xml = document.getDocumentElement())
        job.depth = depthOf (*xml);
    return nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    using namespace sorbel;

    const auto text = textFromUntrustedXmlBytes (data + 1, size - 1);
    if (! text.has_value())
        return 0;

    XmlLimits limits;
    limits.maxDepth = 1 + data[0] % 16;

    const auto shape = inspectXmlShape (*text, limits);
    if (! shape.acceptable)
        return 0;

    if (shape.deepest > limits.maxDepth)
        __builtin_trap();

    // 256 KB holds the parser's frames for the cap many times over, even under the sanitizers,
    // and overflows within a few thousand levels.
    ParseJob job { &*text };
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 256 * 1024);
    pthread_t thread;
    if (pthread_create (&thread, &attributes, parse, &job) != 0)
        __builtin_trap();
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);

    if (job.depth >= 0 && job.depth != shape.deepest)
        __builtin_trap();

    return 0;
}
