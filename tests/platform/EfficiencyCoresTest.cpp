/*
 * Checks how efficiency cores are found from the kernel's CPU lists and how a thread is confined
 * to them. The tests go from the text parser, through the search of a fake sysfs tree, to the
 * affinity a real thread ends up with. The last two write their own files under one shared fake
 * root before each call, so no real hardware description is needed. Uncertain input is expected to
 * give no cores and leave the thread alone, not a partial answer.
 */
#include "platform/EfficiencyCores.h"
#include "support/TestEnvironment.h"
#include "support/ThreadAffinity.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace sorbel;
using Cpus = std::vector<int>;

juce::File fakeSysfs() { return test::testHome().getChildFile ("fake-sys"); }

TEST (EfficiencyCores, KernelCpuListsAreReadExactlyOrNotAtAll)
{
    // nullopt means the text was refused as a whole. Accepted lists come back in ascending order
    // whatever the order of the text, as "8,0-1" giving 0, 1, 8 shows, and 1023 is the highest
    // number taken.
    const std::pair<const char*, std::optional<Cpus>> cases[] = {
        { "0-3,8", Cpus { 0, 1, 2, 3, 8 } },
        { "0-3,8\n", Cpus { 0, 1, 2, 3, 8 } },
        { "16-23\n", Cpus { 16, 17, 18, 19, 20, 21, 22, 23 } },
        { "5", Cpus { 5 } },
        { "2-2", Cpus { 2 } },
        { "8,0-1", Cpus { 0, 1, 8 } },
        { "1023", Cpus { 1023 } },
        // Malformed, empty or beyond an affinity mask: no list at all, never part of one.
        { "", std::nullopt },
        { "\n", std::nullopt },
        { "3-1", std::nullopt },
        { "0-", std::nullopt },
        { "-1", std::nullopt },
        { "1,,2", std::nullopt },
        { "1,", std::nullopt },
        { ",1", std::nullopt },
        { "a", std::nullopt },
        { "0-3:2/4", std::nullopt },
        { "1 2", std::nullopt },
        { "0x1", std::nullopt },
        { "1024", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "0-3,8\n9", std::nullopt },
    };
    // Line breaks are shown as \n in the message, so cases that differ only by one can be told
    // apart.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (sorbel::parseCpuList (text), expected) << "\"" << juce::String (text).replace ("\n", "\\n") << "\"";
}

TEST (EfficiencyCores, OnlyAHybridProcessorsTwoListsNameEfficiencyCores)
{
    struct Case
    {
        const char* what;
        // Path below the fake root, paired with the text of that file.
        std::vector<std::pair<const char*, juce::String>> files;
        // Empty means that no efficiency cores may be reported, whether the lists are absent,
        // incomplete or malformed.
        Cpus expected;
    };
    const Case cases[] = {
        { "no lists (one kind of core)", {}, {} },
        { "hybrid", { { "devices/cpu_atom/cpus", "16-23\n" }, { "devices/cpu_core/cpus", "0-15\n" } }, { 16, 17, 18, 19, 20, 21, 22, 23 } },
        { "hybrid, split lists", { { "devices/cpu_atom/cpus", "0-3,8\n" }, { "devices/cpu_core/cpus", "4-7,9\n" } }, { 0, 1, 2, 3, 8 } },
        { "efficiency list alone", { { "devices/cpu_atom/cpus", "0-3\n" } }, {} },
        { "performance list alone", { { "devices/cpu_core/cpus", "0-3\n" } }, {} },
        { "malformed efficiency list", { { "devices/cpu_atom/cpus", "0-3,x\n" }, { "devices/cpu_core/cpus", "4-7\n" } }, {} },
        { "malformed performance list", { { "devices/cpu_atom/cpus", "0-3\n" }, { "devices/cpu_core/cpus", "garbage" } }, {} },
        { "empty efficiency list", { { "devices/cpu_atom/cpus", "\n" }, { "devices/cpu_core/cpus", "0-7\n" } }, {} },
        { "empty performance list", { { "devices/cpu_atom/cpus", "0-3\n" }, { "devices/cpu_core/cpus", "" } }, {} },
    };
    for (const auto& c : cases)
    {
        // Each case needs a tree holding only its own files: "efficiency list alone" would find
        // the performance list of the case before it if that were still there.
        test::writeFakeSysfs (fakeSysfs(), c.files);
        EXPECT_EQ (sorbel::findEfficiencyCores (fakeSysfs()), c.expected) << c.what;
    }

    test::writeFakeSysfs (fakeSysfs(), { { "devices/cpu_core/cpus", "0-7\n" } });
    // The path exists but is a directory, so a mere existence check would take it for a list.
    fakeSysfs().getChildFile ("devices/cpu_atom/cpus").createDirectory();
    EXPECT_EQ (sorbel::findEfficiencyCores (fakeSysfs()), Cpus {}) << "a folder where the list should be";

    EXPECT_EQ (sorbel::findEfficiencyCores (fakeSysfs().getChildFile ("missing")), Cpus {}) << "no sysfs at all";
}

// The affinity the thread really gets, read back from the system: the machine's allowed CPUs are
// split into a made-up hybrid processor, its last one the only efficiency core.
TEST (EfficiencyCores, AThreadIsKeptToTheEfficiencyCoresItMayRunOn)
{
    // A thread that does nothing reports the CPUs it starts with, the baseline for the comparisons
    // below.
    const auto allowed = test::cpusAfterRunningOnFreshThread ([] {});
    if (allowed.size() < 2)
        GTEST_SKIP() << "this process may run on one CPU only";

    // With CPUs 0 to 3 allowed, performance becomes 0, 1, 2 and efficiency 3. Two CPUs are the
    // minimum, as otherwise the performance list would be empty and the processor would not count
    // as hybrid.
    const Cpus performance (allowed.begin(), allowed.end() - 1);
    const int efficiency = allowed.back();

    test::writeFakeSysfs (fakeSysfs(), { { "devices/cpu_atom/cpus", juce::String (efficiency) + "\n" },
                                         { "devices/cpu_core/cpus", test::cpuListText (performance) + "\n" } });
    // Starts as the opposite of the expected answer, so the check below passes only if the call
    // really set it. The pinning runs on a fresh thread, which leaves the test's own thread
    // unrestricted.
    bool pinned = false;
    EXPECT_EQ (test::cpusAfterRunningOnFreshThread ([&] { pinned = sorbel::pinCurrentThreadToEfficiencyCores (fakeSysfs()); }),
               Cpus { efficiency });
    EXPECT_TRUE (pinned);

    // Efficiency cores this process may not use: the thread keeps what it had.
    test::writeFakeSysfs (fakeSysfs(), { { "devices/cpu_atom/cpus", "1000-1023\n" },
                                         { "devices/cpu_core/cpus", test::cpuListText (allowed) + "\n" } });
    // Set to true so that the false below must come from the call. The list itself is valid, since
    // 1023 is still within the parser's range, so the refusal comes from the CPUs and not from the
    // text.
    pinned = true;
    EXPECT_EQ (test::cpusAfterRunningOnFreshThread ([&] { pinned = sorbel::pinCurrentThreadToEfficiencyCores (fakeSysfs()); }), allowed);
    EXPECT_FALSE (pinned);

    // A machine that does not tell.
    test::writeFakeSysfs (fakeSysfs(), {});
    // With neither list present no efficiency cores are found, so the call must report false and
    // leave the affinity unchanged.
    pinned = true;
    EXPECT_EQ (test::cpusAfterRunningOnFreshThread ([&] { pinned = sorbel::pinCurrentThreadToEfficiencyCores (fakeSysfs()); }), allowed);
    EXPECT_FALSE (pinned);
}
} // namespace
