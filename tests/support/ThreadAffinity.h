#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace sorbel::test
{
// The CPUs the calling thread may run on, as the system reports them, ascending.
inline std::vector<int> currentThreadCpus()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    std::vector<int> cpus;
    if (pthread_getaffinity_np (pthread_self(), sizeof (set), &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &set))
            cpus.push_back (cpu);
    return cpus;
}

// Runs `body` on a fresh thread (so the test's own thread keeps its affinity) and returns the CPUs
// that thread may run on afterwards.
inline std::vector<int> cpusAfterRunningOnFreshThread (const std::function<void()>& body)
{
    std::vector<int> after;
    std::thread worker ([&] {
        body();
        after = currentThreadCpus();
    });
    worker.join();
    return after;
}

// A folder laid out as the kernel's sysfs for a processor's core lists: each entry names a file
// under the root ("devices/cpu_atom/cpus") and its content.
inline void writeFakeSysfs (const juce::File& root, const std::vector<std::pair<const char*, juce::String>>& files)
{
    root.deleteRecursively();
    root.createDirectory();
    for (const auto& [path, content] : files)
    {
        const auto file = root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content, false, false, nullptr);
    }
}

// "a,b,c" of CPU numbers, as the kernel would accept them.
inline juce::String cpuListText (const std::vector<int>& cpus)
{
    juce::StringArray parts;
    for (const auto cpu : cpus)
        parts.add (juce::String (cpu));
    return parts.joinIntoString (",");
}
} // namespace sorbel::test
