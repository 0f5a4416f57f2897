/*
 * Drives a processor's undo history through its calls and checks the result in the history's
 * internals. The tests that edit parameters first call commitPendingUndoStep() once, which records
 * the base step that later changes are compared with and undone to. From there a step is added
 * either by repeated debounce calls, by pushUndoState() at once, or by an undo that finds a change
 * still waiting. The last two tests fill the history by hand or from a document and check what a
 * restore makes of it.
 */
#include "StateTestSupport.h"

#include "processor/ParameterIds.h"
#include "support/ProcessorInternals.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

// Has to equal the threshold a new processor starts with: the script "CCCC" never sets the
// parameter yet expects this value, and 'z' only undoes a move if it lands exactly on the base
// step.
constexpr float baseThreshold = -18.0f;

// Runs a script on a processor whose history holds its base step: 'C' one debounce call,
// 'a' / 'b' move the threshold to -20 / -10, 'z' moves it back to its base value.
void run (MasteringChainProcessor& p, const std::string& script)
{
    for (auto c : script)
    {
        switch (c)
        {
            case 'C': p.commitPendingUndoStep(); break;
            case 'a': setParameter (p, pid::compThresh, -20.0f); break;
            case 'b': setParameter (p, pid::compThresh, -10.0f); break;
            case 'z': setParameter (p, pid::compThresh, baseThreshold); break;
            // FAIL() returns from the enclosing function, so run() must return void. It ends the
            // script only; the calling test goes on to its own checks.
            default: FAIL() << "unknown step " << c;
        }
    }
}

// Reads the last entry, which after an undo is not the current one. The history must hold at least
// one entry, since back() on an empty container is undefined.
float newestThreshold (MasteringChainProcessor& p)
{
    return valueInTree (internals (p).undoHistory().entries.back().state, pid::compThresh);
}

TEST (Undo, TheDebounceCommitsAChangeOnTheFourthCallThatSeesIt)
{
    struct Case
    {
        const char* script;
        size_t entries;
        float newest;
    };
    // In "aCCCC" four calls in a row see -20, so the fourth adds entry 2. In "aCCbCCC" five calls
    // follow the first change, but only three of them see -10, so nothing is added.
    const Case cases[] = {
        { "CCCC", 1, baseThreshold },
        { "aCCC", 1, baseThreshold },
        { "aCCCC", 2, -20.0f },
        { "aCCzCCCC", 1, baseThreshold },  // moved back in time: no step
        { "aCCbCCC", 1, baseThreshold },   // a newer change restarts the count
        { "aCCbCCCC", 2, -10.0f },
        { "aCCCCbCCCC", 3, -10.0f },
        { "aCCCCCCCC", 2, -20.0f },        // a settled state is committed once
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor p;
        p.commitPendingUndoStep();
        // The first call on an empty history commits without waiting for four calls.
        ASSERT_EQ (internals (p).undoHistory().entries.size(), 1u);

        run (p, c.script);
        EXPECT_EQ (internals (p).undoHistory().entries.size(), c.entries) << c.script;
        EXPECT_FLOAT_EQ (newestThreshold (p), c.newest) << c.script;
        // The index counts from zero and a new step becomes the current one: three entries give
        // index 2.
        EXPECT_EQ (p.getUndoDisplay().index, static_cast<int> (c.entries) - 1) << c.script;
    }
}

// The script leaves the entries base and -20, with -10 seen by one call and so still waiting.
TEST (Undo, UndoFirstRecordsAWaitingChangeAndRedoReturnsToIt)
{
    MasteringChainProcessor p;
    p.commitPendingUndoStep();
    run (p, "aCCCCbC");
    ASSERT_EQ (internals (p).undoHistory().entries.size(), 2u);
    ASSERT_TRUE (p.getUndoDisplay().candidatePending);

    // The waiting -10 is first appended as entry 2, then the index moves back to 1. That is why
    // the history grows to three while the threshold returns to -20.
    EXPECT_TRUE (p.stepUndoHistory (-1));
    EXPECT_EQ (internals (p).undoHistory().entries.size(), 3u);
    EXPECT_EQ (p.getUndoDisplay().index, 1);
    EXPECT_FALSE (p.getUndoDisplay().candidatePending);
    EXPECT_FLOAT_EQ (plainValue (p, pid::compThresh), -20.0f);

    EXPECT_TRUE (p.stepUndoHistory (-1));
    EXPECT_FLOAT_EQ (plainValue (p, pid::compThresh), baseThreshold);
    // At index 0 there is nothing earlier: the call reports false and the index stays.
    EXPECT_FALSE (p.stepUndoHistory (-1));
    EXPECT_EQ (p.getUndoDisplay().index, 0);

    // From 0 to 1 to 2. The -10 reached here exists only because the first undo recorded it.
    EXPECT_TRUE (p.stepUndoHistory (+1));
    EXPECT_TRUE (p.stepUndoHistory (+1));
    EXPECT_FLOAT_EQ (plainValue (p, pid::compThresh), -10.0f);
    EXPECT_FALSE (p.stepUndoHistory (+1));
    EXPECT_EQ (p.getUndoDisplay().index, 2);
}

TEST (Undo, AChangeAfterUndoErasesTheRedoStepsWhenFirstSeen)
{
    MasteringChainProcessor p;
    p.commitPendingUndoStep();
    run (p, "aCCCCbCCCC");
    ASSERT_TRUE (p.stepUndoHistory (-1));
    ASSERT_TRUE (p.stepUndoHistory (-1));
    ASSERT_EQ (internals (p).undoHistory().entries.size(), 3u);

    // The debounce sees each applied step once; it equals the current entry.
    run (p, "C");
    // Had the applied state been taken for a new change, the two redo steps would already be gone.
    ASSERT_EQ (internals (p).undoHistory().entries.size(), 3u);

    setParameter (p, pid::limCeil, -3.0f);
    run (p, "C");
    // The current entry is the base step at index 0, so dropping everything after it leaves one
    // entry. The change itself is added only by the fourth call that sees it.
    EXPECT_EQ (internals (p).undoHistory().entries.size(), 1u);
    run (p, "CCC");
    EXPECT_EQ (internals (p).undoHistory().entries.size(), 2u);
}

TEST (Undo, AStepThatOverwroteSlotsHandsThemBackOnUndoOnly)
{
    MasteringChainProcessor p;
    p.commitPendingUndoStep();

    SlotState record;
    record.slot = 2;
    record.blob = juce::MemoryBlock ("old", 3);
    record.presetName = "Old";
    internals (p).slotCaptureQueue().push_back (record);
    setParameter (p, pid::compThresh, -30.0f);
    // Commits without the debounce and moves the queued slot record into the new step, leaving the
    // capture queue empty.
    p.pushUndoState();
    ASSERT_EQ (internals (p).undoHistory().entries.size(), 2u);
    EXPECT_TRUE (internals (p).slotCaptureQueue().empty());

    ASSERT_TRUE (p.stepUndoHistory (-1));
    ASSERT_EQ (internals (p).slotApplyQueue().size(), 1u);
    EXPECT_EQ (internals (p).slotApplyQueue()[0].slot, 2);
    EXPECT_EQ (internals (p).slotApplyQueue()[0].blob, record.blob);

    // Emptied by hand, so that anything found after the redo could only come from the redo.
    internals (p).slotApplyQueue().clear();
    ASSERT_TRUE (p.stepUndoHistory (+1));
    EXPECT_TRUE (internals (p).slotApplyQueue().empty());
}

TEST (Undo, StepsCarryTheActiveSlotsLabel)
{
    MasteringChainProcessor p;
    // Done before the base step is recorded, so that step already carries the label.
    p.restoreSlotPreset (0, "Warm", true);
    p.commitPendingUndoStep();

    // An ordinary edit marks the slot as changed.
    run (p, "aCCCC");
    EXPECT_EQ (p.getSlotPreset (0), "Warm");
    EXPECT_FALSE (p.isSlotPristine (0));

    // A preset load labels the step and the slot.
    p.setPendingPresetName ("Bright");
    setParameter (p, pid::compThresh, -5.0f);
    p.pushUndoState();
    EXPECT_EQ (internals (p).undoHistory().entries.back().presetName, "Bright");
    EXPECT_TRUE (internals (p).undoHistory().entries.back().pristine);
    EXPECT_EQ (p.getSlotPreset (0), "Bright");
    EXPECT_TRUE (p.isSlotPristine (0));

    // Undo puts the label of the step it returns to back on the slot.
    ASSERT_TRUE (p.stepUndoHistory (-1));
    EXPECT_EQ (p.getSlotPreset (0), "Warm");
    EXPECT_FALSE (p.isSlotPristine (0));
    // Both steps belong to slot 0, so no selection is requested.
    EXPECT_EQ (internals (p).undoHistory().slotToSelect, -1);
}

// The base step belongs to slot 0 and the pushed one to slot 1, so undoing crosses from one slot
// to the other.
TEST (Undo, AStepOfAnotherSlotAsksTheEditorToSelectIt)
{
    MasteringChainProcessor p;
    p.commitPendingUndoStep();
    {
        const juce::ScopedLock lock (internals (p).slotLock());
        internals (p).undoHistory().historySlot = 1;
    }
    p.markPendingSlotSwitch();
    setParameter (p, pid::compThresh, -7.0f);
    p.pushUndoState();

    ASSERT_TRUE (p.stepUndoHistory (-1));
    EXPECT_EQ (internals (p).undoHistory().slotToSelect, 0);
    EXPECT_EQ (internals (p).undoHistory().historySlot, 0);
}

// Of steps 0 to 449 the oldest 150 are dropped, so a saved index moves down by 150: 449 becomes
// 299 and 300 becomes 150. Index 100 pointed at a dropped step and is held at 0.
TEST (Undo, TheNewestThreeHundredStepsTravelWithTheDocument)
{
    struct Case
    {
        int index;
        int expectedIndex;
    };
    for (const auto& c : { Case { 449, 299 }, Case { 100, 0 }, Case { 300, 150 } })
    {
        MasteringChainProcessor p;
        {
            const juce::ScopedLock lock (internals (p).slotLock());
            for (int i = 0; i < 450; ++i)
            {
                juce::ValueTree tree ("State");
                tree.setProperty ("step", i, nullptr);
                internals (p).undoHistory().append ({ tree, 0, false, {}, {} });
            }
            internals (p).undoHistory().currentIndex = c.index;
        }

        MasteringChainProcessor restored;
        restoreBlock (restored, saveBlock (p));

        ASSERT_EQ (internals (restored).undoHistory().entries.size(), 300u);
        EXPECT_EQ (internals (restored).undoHistory().entries.front().state["step"], juce::var (150));
        EXPECT_EQ (internals (restored).undoHistory().entries.back().state["step"], juce::var (449));
        EXPECT_EQ (restored.getUndoDisplay().index, c.expectedIndex) << c.index;
    }
}

// This layout holds the entry count, the current index and then the bare state trees. Entries take
// their slot from the document's activeSnapshot and get no label or slot records.
TEST (Undo, AnOlderHistoryLayoutIsReadFromADocument)
{
    juce::MemoryBlock stream;
    {
        juce::MemoryOutputStream out (stream, false);
        out.writeInt (2);
        out.writeInt (1);
        for (int i = 0; i < 2; ++i)
        {
            juce::ValueTree tree ("State");
            tree.setProperty ("step", i, nullptr);
            tree.writeToStream (out);
        }
    }
    // Both inner scopes matter: the streams finish their memory blocks on destruction, and zip,
    // destroyed before out, still writes its remaining data into it.
    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream out (compressed, false);
        juce::GZIPCompressorOutputStream zip (out, 6);
        zip.write (stream.getData(), stream.getSize());
    }

    juce::XmlElement doc ("State");
    doc.setAttribute ("activeSnapshot", 2);
    doc.setAttribute ("undoHist", compressed.toBase64Encoding());

    MasteringChainProcessor p;
    restoreDocument (p, doc);
    ASSERT_EQ (internals (p).undoHistory().entries.size(), 2u);
    EXPECT_EQ (p.getUndoDisplay().index, 1);
    for (const auto& e : internals (p).undoHistory().entries)
    {
        EXPECT_EQ (e.slot, 2);
        EXPECT_FALSE (e.pristine);
        EXPECT_TRUE (e.presetName.isEmpty());
        EXPECT_TRUE (e.slotRecords.empty());
    }
}
} // namespace
