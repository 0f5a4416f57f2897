#include "platform/EfficiencyCores.h"

#include "platform/RegularFile.h"

#include <pthread.h>
#include <sched.h>

namespace sorbel
{
namespace
{
// The kernel writes a list of a few dozen bytes; sysfs reports its files as one page.
constexpr std::size_t sysfsFileBytes = 4096;

// A run of decimal digits at `p`, below CPU_SETSIZE; moves `p` past it.
std::optional<int> readCpuNumber (juce::String::CharPointerType& p)
{
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    if (! isDigit (*p))
        return std::nullopt;

    long value = 0;
    while (isDigit (*p))
    {
        value = value * 10 + static_cast<long> (*p - '0');
        if (value >= CPU_SETSIZE)
            return std::nullopt;
        ++p;
    }
    return static_cast<int> (value);
}

std::optional<std::vector<int>> readCpuListFile (const juce::File& file)
{
    const auto text = readRegularTextFile (file, sysfsFileBytes);
    if (! text.has_value())
        return std::nullopt;
    return parseCpuList (*text);
}
} // namespace

juce::File getSysfsRoot()
{
    return juce::File ("/sys");
}

std::optional<std::vector<int>> parseCpuList (const juce::String& text)
{
    // The kernel's own form ends in one line end; nothing else may follow the list.
    auto list = text;
    if (list.endsWithChar ('\n'))
        list = list.dropLastCharacters (1);

    std::vector<bool> named (CPU_SETSIZE, false);
    bool any = false;
    auto p = list.getCharPointer();

    while (! p.isEmpty())
    {
        const auto first = readCpuNumber (p);
        if (! first.has_value())
            return std::nullopt;

        auto last = first;
        if (*p == '-')
        {
            ++p;
            last = readCpuNumber (p);
            if (! last.has_value() || *last < *first)
                return std::nullopt;
        }

        for (int cpu = *first; cpu <= *last; ++cpu)
            named[static_cast<std::size_t> (cpu)] = true;
        any = true;

        if (p.isEmpty())
            break;
        if (*p != ',')
            return std::nullopt;
        ++p;
        if (p.isEmpty())
            return std::nullopt; // a trailing comma
    }

    if (! any)
        return std::nullopt;

    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (named[static_cast<std::size_t> (cpu)])
            cpus.push_back (cpu);
    return cpus;
}

std::vector<int> findEfficiencyCores (const juce::File& sysfsRoot)
{
    // The hybrid processor's two core types appear as two performance-monitoring devices, each
    // listing its CPUs (the kernel's sysfs-bus-event_source-devices layout).
    const auto efficiency = readCpuListFile (sysfsRoot.getChildFile ("devices/cpu_atom/cpus"));
    const auto performance = readCpuListFile (sysfsRoot.getChildFile ("devices/cpu_core/cpus"));
    if (! efficiency.has_value() || ! performance.has_value())
        return {};
    return *efficiency;
}

bool pinCurrentThreadToEfficiencyCores (const juce::File& sysfsRoot)
{
    const auto efficiency = findEfficiencyCores (sysfsRoot);
    if (efficiency.empty())
        return false;

    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (pthread_getaffinity_np (pthread_self(), sizeof (allowed), &allowed) != 0)
        return false;

    // Only cores the thread may already use: a process kept to some cores by its host or its
    // container stays within them, and a thread with none of them left keeps what it had.
    cpu_set_t wanted;
    CPU_ZERO (&wanted);
    for (const auto cpu : efficiency)
        if (CPU_ISSET (cpu, &allowed))
            CPU_SET (cpu, &wanted);

    if (CPU_COUNT (&wanted) == 0 || CPU_EQUAL (&wanted, &allowed))
        return false;

    return pthread_setaffinity_np (pthread_self(), sizeof (wanted), &wanted) == 0;
}
} // namespace sorbel
