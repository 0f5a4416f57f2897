#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorbel::platform
{
namespace
{
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor (int d) noexcept : fd (d) {}
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    ScopedDescriptor (const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator= (const ScopedDescriptor&) = delete;

    const int fd;
};
} // namespace

bool isWellFormedUtf8 (const void* data, std::size_t numBytes) noexcept
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    const auto* const end = p + (data != nullptr ? numBytes : 0);

    while (p != end)
    {
        const auto lead = *p;

        if (lead < 0x80)
        {
            ++p;
            continue;
        }

        // The second byte's range depends on the lead byte; that is what rules out overlong
        // forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
        int length = 0;
        std::uint8_t low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
        else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
        else if (lead >= 0xe1 && lead <= 0xec) length = 3;
        else if (lead == 0xed)                 { length = 3; high = 0x9f; }
        else if (lead >= 0xee && lead <= 0xef) length = 3;
        else if (lead == 0xf0)                 { length = 4; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
        else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
        else                                   return false;

        if (end - p < length || p[1] < low || p[1] > high)
            return false;

        for (int i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xbf)
                return false;

        p += length;
    }

    return true;
}

std::optional<juce::String> readRegularTextFile (const juce::File& file, std::size_t maxBytes)
{
    const auto result = readRegularFile (file, maxBytes);
    if (! result.ok())
        return std::nullopt;

    const auto* text = static_cast<const char*> (result.bytes.getData());
    auto length = result.bytes.getSize();

    if (length >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        length -= 3;
    }

    if (length > static_cast<std::size_t> (std::numeric_limits<int>::max()) || ! isWellFormedUtf8 (text, length)
        || (length > 0 && std::memchr (text, 0, length) != nullptr))
        return std::nullopt;

    return juce::String::fromUTF8 (text, static_cast<int> (length));
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

FileReadResult readRegularFile (const juce::File& file, std::size_t maxBytes)
{
    FileReadResult result;

    if (file == juce::File())
        return result;

    // Bounds are a few megabytes; this keeps the arithmetic below clear of overflow.
    maxBytes = juce::jmin (maxBytes, static_cast<std::size_t> (std::numeric_limits<int>::max()));

    const auto path = file.getFullPathName();
    struct stat before {};

    if (::stat (path.toRawUTF8(), &before) != 0)
    {
        result.status = errno == ENOENT || errno == ENOTDIR ? FileReadStatus::missing : FileReadStatus::unreadable;
        return result;
    }

    if (! S_ISREG (before.st_mode))
    {
        result.status = FileReadStatus::notRegular;
        return result;
    }

    if (static_cast<std::uint64_t> (before.st_size) > maxBytes)
    {
        result.status = FileReadStatus::tooLarge;
        return result;
    }

    // O_NONBLOCK: should the path be swapped for a FIFO between the check and the open, the open
    // returns at once instead of waiting for a writer; the second check then refuses it.
    const ScopedDescriptor descriptor (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    result.status = FileReadStatus::unreadable;

    if (descriptor.fd < 0)
        return result;

    struct stat opened {};
    if (::fstat (descriptor.fd, &opened) != 0)
        return result;

    if (! S_ISREG (opened.st_mode) || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino)
    {
        result.status = FileReadStatus::notRegular;
        return result;
    }

    // One byte more than the bound shows a file that grew past it.
    juce::MemoryBlock bytes (static_cast<std::size_t> (opened.st_size) < maxBytes ? static_cast<std::size_t> (opened.st_size) + 1
                                                                                   : maxBytes + 1);
    std::size_t got = 0;

    for (;;)
    {
        if (got == bytes.getSize())
        {
            if (got > maxBytes)
            {
                result.status = FileReadStatus::tooLarge;
                return result;
            }

            bytes.setSize (juce::jmin (maxBytes + 1, got * 2 + 4096));
        }

        const auto n = ::read (descriptor.fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);

        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return result;
        }

        if (n == 0)
            break;

        got += static_cast<std::size_t> (n);
    }

    if (got > maxBytes)
    {
        result.status = FileReadStatus::tooLarge;
        return result;
    }

    bytes.setSize (got);
    result.bytes = std::move (bytes);
    result.status = FileReadStatus::ok;
    return result;
}
} // namespace sorbel::platform
