// Feeds arbitrary bytes to the undo-history readers. The first byte picks the form: the plain
// stream, the zlib-compressed stream, or memory-block text of the compressed stream. Whatever is
// read must save whole, as a save writes it, and read back whole.

#include "state/SafeXml.h"
#include "state/UndoHistoryStream.h"

using namespace sorbel;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    using namespace sorbel;
    UndoHistoryImage image;

    switch (data[0] % 3)
    {
        case 0: image = readUndoHistoryStream (data + 1, size - 1, 1); break;
        case 1: image = readUndoHistoryCompressed (data + 1, size - 1, 1); break;
        default:
        {
            // Text reaches the reader only through the document parser, which admits UTF-8 only.
            const auto text = textFromUntrustedUtf8 (reinterpret_cast<const char*> (data + 1), size - 1);
            if (! text.has_value())
                return 0;
            image = readUndoHistoryText (*text, 1);
            break;
        }
    }

    if (image.dropped && ! image.entries.empty())
        __builtin_trap();

    if (! image.entries.empty())
    {
        const SavedUndoHistory saved (image.entries, image.index);
        if (saved.size() != image.entries.size())
            __builtin_trap();

        const auto again = readUndoHistoryText (saved.text (saved.size()), 1);
        if (again.dropped || again.entries.size() != image.entries.size() || again.index != image.index)
            __builtin_trap();
    }

    return 0;
}
