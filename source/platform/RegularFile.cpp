#include "platform/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorbel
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

constexpr const char* temporarySuffix = ".part";
constexpr int tokenDigits = 12;
constexpr std::size_t maxFileNameBytes = 255;
constexpr std::time_t staleAfterSeconds = 60;

// Twelve random hexadecimal digits from the system's random source.
juce::String randomToken()
{
    std::uint64_t value = 0;
    if (::getrandom (&value, sizeof (value), 0) != static_cast<ssize_t> (sizeof (value)))
        value = static_cast<std::uint64_t> (juce::Random::getSystemRandom().nextInt64()) ^ static_cast<std::uint64_t> (juce::Time::getHighResolutionTicks());

    return juce::String::toHexString (static_cast<juce::int64> (value & 0xffffffffffffull)).paddedLeft ('0', tokenDigits);
}

// "." + the target's name + "." + token + ".part", the target's name cut (at a character
// boundary) so that the whole stays within the limit.
juce::String temporaryNameFor (const juce::String& targetName)
{
    const auto fixedBytes = 1 + 1 + static_cast<std::size_t> (tokenDigits) + std::strlen (temporarySuffix);
    auto stem = targetName;

    while (stem.isNotEmpty() && stem.getNumBytesAsUTF8() + fixedBytes > maxFileNameBytes)
        stem = stem.dropLastCharacters (juce::jmax (1, static_cast<int> ((stem.getNumBytesAsUTF8() + fixedBytes - maxFileNameBytes) / 4)));

    return "." + stem + "." + randomToken() + temporarySuffix;
}

void removeStaleTemporaryFiles (const juce::File& folder)
{
    DIR* directory = ::opendir (folder.getFullPathName().toRawUTF8());
    if (directory == nullptr)
        return;

    const auto now = std::time (nullptr);

    while (const auto* entry = ::readdir (directory))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);
        if (! isTemporaryFileName (name))
            continue;

        // A temporary name that is a folder is nobody's write; one that is young may be another
        // instance's write in progress.
        const auto path = folder.getChildFile (name).getFullPathName();
        struct stat info {};
        if (::lstat (path.toRawUTF8(), &info) == 0 && ! S_ISDIR (info.st_mode) && now - info.st_mtime >= staleAfterSeconds)
            ::unlink (path.toRawUTF8());
    }

    ::closedir (directory);
}
} // namespace

bool isTemporaryFileName (const juce::String& name)
{
    const auto suffixLength = static_cast<int> (std::strlen (temporarySuffix));
    const auto tokenEnd = name.length() - suffixLength;
    const auto tokenStart = tokenEnd - tokenDigits;

    if (! name.startsWithChar ('.') || ! name.endsWith (temporarySuffix) || tokenStart < 2 || name[tokenStart - 1] != '.')
        return false;

    return name.substring (tokenStart, tokenEnd).containsOnly ("0123456789abcdef");
}

bool isMarkerFile (const juce::File& file)
{
    struct stat info {};
    return file != juce::File() && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool replaceFileAtomically (const juce::File& target, const void* data, std::size_t size, int* failure)
{
    // The step that failed says why, in errno's terms; cleaning up after it must not overwrite that.
    const auto fail = [failure] (int error)
    {
        if (failure != nullptr)
            *failure = error;
        return false;
    };

    const auto folder = target.getParentDirectory();
    if (target == juce::File())
        return fail (EINVAL);
    if (target.isDirectory())
        return fail (EISDIR);
    if (! folder.isDirectory())
        return fail (folder.exists() ? ENOTDIR : ENOENT);

    removeStaleTemporaryFiles (folder);

    juce::File temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile (temporaryNameFor (target.getFileName()));
        // O_EXCL and O_NOFOLLOW refuse whatever is there (a dangling link would otherwise make the
        // write create the link's target, outside the folder).
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0 && errno != EEXIST)
            return fail (errno);
    }

    if (fd < 0)
        return fail (EEXIST);

    const auto* bytes = static_cast<const char*> (data);
    std::size_t written = 0;
    bool ok = true;
    int error = 0;

    while (ok && written < size)
    {
        const auto n = ::write (fd, bytes + written, size - written);

        if (n < 0 && errno == EINTR)
            continue;

        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t> (n);
        else
            error = n < 0 ? errno : ENOSPC;
    }

    if (ok && ::fsync (fd) != 0)
    {
        ok = false;
        error = errno;
    }
    if (::close (fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }

    // rename() replaces the target itself, even when the target is a link, and never follows one.
    if (ok)
    {
        if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;
        error = errno;
    }

    ::unlink (temporary.getFullPathName().toRawUTF8());
    return fail (error);
}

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
} // namespace sorbel
