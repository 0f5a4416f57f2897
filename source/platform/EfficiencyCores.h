#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Which processor cores are the efficiency ones, as the kernel tells on hybrid processors, and
// keeping a worker thread on them. A machine that does not tell (no hybrid processor, an older
// kernel, a container without sysfs) has none, and nothing is changed. Any thread.
namespace sorbel
{
// The kernel's sysfs mount, "/sys". Tests pass a folder of their own laid out the same way.
juce::File getSysfsRoot();

// The CPU numbers of a kernel CPU list ("0-3,8": single numbers and ascending ranges separated by
// commas, a line end allowed), in ascending order without repeats; nothing when the text is
// malformed, empty or names a CPU beyond what an affinity mask holds.
std::optional<std::vector<int>> parseCpuList (const juce::String& text);

// The efficiency cores under a sysfs root: a hybrid processor's kernel lists its efficiency cores
// in "devices/cpu_atom/cpus" and its performance cores in "devices/cpu_core/cpus". Empty unless
// both lists are there, well formed and not empty (on a processor of one kind every core is of
// the same class and there is nothing to choose).
std::vector<int> findEfficiencyCores (const juce::File& sysfsRoot);

// Restricts the calling thread to the efficiency cores under the sysfs root that it may already
// run on. Returns whether its affinity changed; without such cores (or when the system refuses)
// the thread keeps the affinity it had.
bool pinCurrentThreadToEfficiencyCores (const juce::File& sysfsRoot);
} // namespace sorbel
