/*
 * Puts a FIFO at one path that SORBEL reads, runs the code that reads it, and checks that the call
 * returns with the result of a refused file. Each table entry pairs a path with a callback, and
 * one loop gives them the same treatment: empty home, FIFO, watchdog, read. The start-up and EQ
 * entries have no explicit read call, because constructing the processor is what reads those
 * files.
 */
#include "processor/MasteringChainProcessor.h"
#include "state/PresetErrors.h"
#include "state/PresetManager.h"
#include "state/SnapGroupFile.h"

#include "support/FifoWatchdog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// A FIFO named like a file that SORBEL reads must be refused at once: opening one for reading
// waits for a writer, forever on the message thread or in every plug-in construction.
namespace
{
using namespace sorbel;

class FifoFiles : public ::testing::Test
{
protected:
    void SetUp() override { test::clearTestHome(); }
    void TearDown() override { test::clearTestHome(); }

    static juce::File documents() { return test::testHome().getChildFile ("Documents/VELT Audio/SORBEL"); }
};

TEST_F (FifoFiles, NoReaderWaitsOnAFifo)
{
    struct Case
    {
        const char* what;
        juce::File fifo;
        // Runs only after the FIFO exists. A processor built earlier, while the table is filled,
        // would miss the files that are read during construction.
        std::function<void()> readAndCheck;
    };

    const Case cases[] = {
        { "a preset", documents().getChildFile ("Presets/Stuck.sorbelpreset"),
          [] {
              MasteringChainProcessor processor;
              PresetManager manager (processor, nullptr);
              EXPECT_FALSE (manager.loadUserPreset ("Stuck"));
              EXPECT_EQ (manager.getLastError(), presetErrors::unreadableBytes);
              EXPECT_FALSE (manager.loadPresetFile (documents().getChildFile ("Presets/Stuck.sorbelpreset")));
          } },
        { "a snap group", documents().getChildFile ("Snap Groups/Stuck.sorbelgroup"),
          [] {
              const auto result = sorbel::readSnapGroupFile (documents().getChildFile ("Snap Groups/Stuck.sorbelgroup"));
              EXPECT_FALSE (result.group.has_value());
              EXPECT_EQ (result.error, presetErrors::notXml);
          } },
        { "the start-up defaults", documents().getChildFile ("startup-defaults.xml"),
          [] {
              MasteringChainProcessor processor;
              EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 5);
          } },
        { "the EQ thread setting", test::testHome().getChildFile (".config/VELT Audio/SORBEL/eqthreads.txt"),
          [] {
              MasteringChainProcessor processor;
              EXPECT_EQ (processor.getDiagnostics().eqThreadMode.load(), 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The fixture clears the home once per test, so without this the FIFO of the previous
        // entry would still be there for the next one.
        test::clearTestHome();
        ASSERT_TRUE (test::makeFifo (c.fifo));

        // The watchdog must be in place before the read, since a blocked read never reaches the
        // lines below it.
        test::FifoWatchdog watchdog (c.fifo, std::chrono::seconds (5));
        c.readAndCheck();
        EXPECT_TRUE (watchdog.finish()) << "blocked on the FIFO";
    }
}
} // namespace
