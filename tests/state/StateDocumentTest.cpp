/*
 * Checks the XML document that a processor saves as its state and what a restore makes of such
 * documents. One group fills a processor with values, saves it, restores the result into a new
 * processor and compares both the documents and the live fields. Another group builds small
 * documents by hand, or changes one attribute of a saved one, to pin down limits, migration and
 * what a partial document leaves alone. Attribute names, their order and their text forms are
 * fixed here too, so a change to the saved format shows up as a failure.
 */
#include "StateTestSupport.h"

#include "processor/ParameterIds.h"
#include "state/MemoryBlockText.h"
#include "support/ProcessorInternals.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

// A processor with every kind of state changed from its built-in values.
void fillEverything (MasteringChainProcessor& p)
{
    // These values go in before the first commit, so they belong to the base step and not to an
    // undoable change.
    setParameter (p, pid::compThresh, -24.0f);
    setParameter (p, pid::limMode, 4.0f);
    setParameter (p, pid::matchEn, 1.0f);
    setParameter (p, pid::gonZoom, 2.5f);
    p.commitPendingUndoStep(); // the base step

    // The ceiling is the only change after the base step, and the four commit calls that follow
    // add one entry between them: the restore test expects a count of 2 with index 1.
    setParameter (p, pid::limCeil, -1.0f);
    for (int i = 0; i < 4; ++i)
        p.commitPendingUndoStep();

    // Slots 1 and 3 are filled while 0 and 2 stay empty, so a save has to handle both kinds, and a
    // mix-up of slot numbers would show.
    p.captureSnapshotSlot (1);
    p.captureSnapshotSlot (3);
    p.restoreSlotPreset (1, "Warm Bus", true);
    // The name holds an ampersand, quotes and angle brackets, which must be escaped in XML and
    // come back unchanged. One slot is marked pristine and the other is not, so both values of the
    // flag are covered.
    p.restoreSlotPreset (3, "Loud & \"Clear\" <3>", false);

    // The order must be accepted for the later checks to mean anything. A failed ASSERT here
    // leaves only this helper, so the calling test would go on with a half-filled processor.
    ASSERT_TRUE (p.setChainOrder ({ 3, 2, 1, 0 }));
    p.getStoredUiSettings().activeSnapshot.store (2);
    p.getStoredUiSettings().outputKMode.store (3);
    p.getStoredUiSettings().monPrintExport.store (true);
    p.getStoredUiSettings().monSectionOff.store (true);
    p.setUiZoomScale (1.5, false);
    p.getStoredUiSettings().uiThemeId.store (2);
    p.getStoredUiSettings().sorbelTint.store (1);
    // Each element gets its own number, from -50 for word 0 to 26 * 7 - 50 = 132 for word 26, so
    // swapped words are noticed. Many lie outside what an editor can use, which shows that a save
    // and a restore keep the words as they are.
    for (const auto element : sorbel::viewElements)
        p.getStoredUiSettings().uiViewState[element].store (static_cast<int> (sorbel::wordPosition (element)) * 7 - 50);
}

TEST (StateDocument, EveryFieldAndParameterSurvivesASaveAndRestore)
{
    MasteringChainProcessor source;
    fillEverything (source);
    const auto saved = saveDocument (source);
    ASSERT_NE (saved, nullptr);

    MasteringChainProcessor restored;
    restoreDocument (restored, *saved);

    // Saving the restored processor again compares everything the document holds in one go. The
    // argument false makes the order of attributes count as well.
    const auto rebuilt = saveDocument (restored);
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_TRUE (rebuilt->isEquivalentTo (saved.get(), false)) << rebuilt->toString().substring (0, 600);

    // The live values are compared in addition, because a field that the save forgot would be
    // absent from both documents and they would still match.
    EXPECT_EQ (plainValues (restored), plainValues (source));
    EXPECT_EQ (restored.getChainOrder(), (ChainOrder { 3, 2, 1, 0 }));
    EXPECT_EQ (restored.getStoredUiSettings().activeSnapshot.load(), 2);
    EXPECT_EQ (restored.getStoredUiSettings().outputKMode.load(), 3);
    EXPECT_TRUE (restored.getStoredUiSettings().monPrintExport.load());
    EXPECT_TRUE (restored.getStoredUiSettings().monSectionOff.load());
    EXPECT_DOUBLE_EQ (restored.getStoredUiSettings().uiZoomScale.load(), 1.5);
    EXPECT_EQ (restored.getStoredUiSettings().uiThemeId.load(), 2);
    EXPECT_EQ (restored.getStoredUiSettings().sorbelTint.load(), 1);
    for (const auto element : sorbel::viewElements)
        EXPECT_EQ (restored.getStoredUiSettings().uiViewState[element].load(), static_cast<int> (sorbel::wordPosition (element)) * 7 - 50)
            << sorbel::wordPosition (element);

    // The loop covers the empty slots too: they must stay empty, and their labels and flags must
    // match like those of the filled ones.
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ (restored.slotHasData (s), source.slotHasData (s)) << s;
        EXPECT_EQ (internals (restored).snapshotSlots().blobs[static_cast<size_t> (s)], internals (source).snapshotSlots().blobs[static_cast<size_t> (s)]) << s;
        EXPECT_EQ (restored.getSlotPreset (s), source.getSlotPreset (s)) << s;
        EXPECT_EQ (restored.isSlotPristine (s), source.isSlotPristine (s)) << s;
    }

    // Two entries with the index at the last one: the restored processor stands at the newest
    // step, with the base step still there to undo to.
    EXPECT_EQ (restored.getUndoDisplay().count, 2);
    EXPECT_EQ (restored.getUndoDisplay().index, 1);
    EXPECT_TRUE (internals (restored).undoHistory().entries[1].state.isEquivalentTo (internals (source).undoHistory().entries[1].state));
}

TEST (StateDocument, RootAttributeOrderChildrenAndValueFormsAreFixed)
{
    MasteringChainProcessor p;
    fillEverything (p);
    // The listen switch is turned on so that its absence from the list of children below is proof
    // that the save leaves it out, and not just that it was off.
    setParameter (p, pid::eqListen, 1.0f);
    const auto doc = saveDocument (p);
    ASSERT_NE (doc, nullptr);

    EXPECT_EQ (doc->getTagName(), "State");

    // Only filled slots have a snapshot attribute, hence 1 and 3 without 0 and 2, whereas the
    // labels are written for all four slots.
    const juce::StringArray expectedOrder {
        "chainOrder0", "chainOrder1", "chainOrder2", "chainOrder3", "snapshot1", "snapshot3",
        "activeSnapshot", "outputKMode", "monPrintExport", "monSectionOff", "uiZoomScale", "uiThemeId",
        "uiViewState", "sorbelTint", "slotPreset0", "slotPristine0", "slotPreset1", "slotPristine1",
        "slotPreset2", "slotPristine2", "slotPreset3", "slotPristine3", "undoHist"
    };
    juce::StringArray order;
    for (int i = 0; i < doc->getNumAttributes(); ++i)
        order.add (doc->getAttributeName (i));
    EXPECT_EQ (order, expectedOrder);

    // Flags are written as 1 or 0, and a slot without a label has an empty text instead of no
    // attribute. The special characters appear here in their plain form because the comparison
    // runs on the parsed element, not on the escaped text.
    const std::pair<const char*, const char*> forms[] = {
        { "chainOrder0", "3" }, { "chainOrder3", "0" }, { "activeSnapshot", "2" }, { "outputKMode", "3" },
        { "monPrintExport", "1" }, { "monSectionOff", "1" }, { "uiThemeId", "2" }, { "sorbelTint", "1" },
        { "slotPreset0", "" }, { "slotPristine0", "0" }, { "slotPreset1", "Warm Bus" }, { "slotPristine1", "1" },
        { "slotPreset3", "Loud & \"Clear\" <3>" }, { "slotPristine3", "0" },
    };
    for (const auto& [name, text] : forms)
        EXPECT_EQ (doc->getStringAttribute (name), text) << name;

    // The zoom is compared as a number, so its exact text, such as the count of decimals, is not
    // fixed by this test.
    EXPECT_DOUBLE_EQ (doc->getDoubleAttribute ("uiZoomScale"), 1.5);

    // The expected text is rebuilt from the word number, so it begins with -50 -43 -36 and ends
    // with 132, separated by single spaces.
    juce::StringArray view;
    for (int i = 0; i < 27; ++i)
        view.add (juce::String (i * 7 - 50));
    EXPECT_EQ (doc->getStringAttribute ("uiViewState"), view.joinIntoString (" "));

    // Decoding with JUCE's own fromBase64Encoding ties the snapshot text to that format, so a
    // different encoder in the save must still write what JUCE can read.
    for (int s : { 1, 3 })
    {
        juce::MemoryBlock expected;
        ASSERT_TRUE (expected.fromBase64Encoding (doc->getStringAttribute ("snapshot" + juce::String (s))));
        EXPECT_EQ (expected, internals (p).snapshotSlots().blobs[static_cast<size_t> (s)]);
    }
    // JUCE's memory block text is the size, a dot and then the data, so a dot in the history shows
    // that it uses the same form.
    EXPECT_TRUE (doc->getStringAttribute ("undoHist").containsChar ('.'));

    // One PARAM child per parameter in the value tree state's order, listen switches left out.
    juce::StringArray expectedIds;
    // The expected list is taken from the live tree, so a new parameter is picked up in its place
    // without an edit here; only the total further down has to be changed by hand.
    for (const auto& child : p.getValueTreeState().state)
        if (child["id"].toString() != pid::eqListen && child["id"].toString() != pid::deListen)
            expectedIds.add (child["id"].toString());

    juce::StringArray ids;
    for (const auto* child : doc->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");

        const auto id = child->getStringAttribute ("id");
        ids.add (id);
        EXPECT_NEAR (child->getDoubleAttribute ("value"), plainValue (p, id.toRawUTF8()), 1.0e-5) << id;
    }
    EXPECT_EQ (ids, expectedIds);
    // A fixed total catches a parameter that is added or lost by accident, which the comparison of
    // the two lists cannot do because both would change together. The two listen switches are not
    // counted.
    EXPECT_EQ (ids.size(), 197);
}

TEST (StateDocument, EmptySlotsAndHistoryWriteOnlyTheLabels)
{
    MasteringChainProcessor p;
    const auto doc = saveDocument (p);
    ASSERT_NE (doc, nullptr);

    // Even an untouched processor writes the label and flag of each slot, while snapshots and
    // history appear only when there is something to keep.
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_FALSE (doc->hasAttribute ("snapshot" + juce::String (s)));
        EXPECT_TRUE (doc->hasAttribute ("slotPreset" + juce::String (s)));
        EXPECT_TRUE (doc->hasAttribute ("slotPristine" + juce::String (s)));
    }
    EXPECT_FALSE (doc->hasAttribute ("undoHist"));

    MasteringChainProcessor restored;
    restoreDocument (restored, *doc);
    EXPECT_EQ (restored.getUndoDisplay().count, 0);
}

TEST (StateDocument, ASavedDocumentEmptiesSlotsItHasNoStateFor)
{
    MasteringChainProcessor empty;
    const auto doc = saveDocument (empty);

    MasteringChainProcessor p;
    // The slot is filled before the restore, so an empty slot afterwards can only be the work of
    // the document.
    p.captureSnapshotSlot (2);
    ASSERT_TRUE (p.slotHasData (2));
    restoreDocument (p, *doc);
    EXPECT_FALSE (p.slotHasData (2));
    EXPECT_EQ (internals (p).snapshotSlots().blobs[2].getSize(), 0u);
}

TEST (StateDocument, ADocumentOfParametersOnlyKeepsSlotsViewAndOrderButNotLabelsOrHistory)
{
    MasteringChainProcessor p;
    fillEverything (p);
    // The blob and the order are copied before the restore, because afterwards the processor
    // itself can no longer tell what they were.
    const auto blobBefore = internals (p).snapshotSlots().blobs[1];
    const auto orderBefore = p.getChainOrder();

    // This document has neither the slot labels nor any other root attribute that a save writes.
    // In contrast to the test above, where a saved document without snapshots empties the slot,
    // the slots here must survive.
    juce::XmlElement doc ("State");
    auto* param = doc.createNewChildElement ("PARAM");
    param->setAttribute ("id", pid::compThresh);
    param->setAttribute ("value", -40.0);
    restoreDocument (p, doc);

    EXPECT_FLOAT_EQ (plainValue (p, pid::compThresh), -40.0f);
    EXPECT_EQ (internals (p).snapshotSlots().blobs[1], blobBefore);
    EXPECT_EQ (p.getChainOrder(), orderBefore);
    EXPECT_EQ (p.getStoredUiSettings().uiThemeId.load(), 2);
    // The value -15 is the one fillEverything gave to word 5, so the view state was not reset to
    // its built-in values.
    EXPECT_EQ (p.getStoredUiSettings().uiViewState[ViewElement::analyserOn].load(), 5 * 7 - 50);
    // Labels and history go even though the document does not mention them: they describe the
    // state that has just been replaced. An empty history has a count of 0 and an index of -1.
    EXPECT_EQ (p.getSlotPreset (1), "");
    EXPECT_FALSE (p.isSlotPristine (1));
    EXPECT_EQ (p.getUndoDisplay().count, 0);
    EXPECT_EQ (p.getUndoDisplay().index, -1);
}

TEST (StateDocument, ASaveDuringAPendingReorderWritesThePendingOrder)
{
    MasteringChainProcessor p;
    ASSERT_TRUE (p.setChainOrder ({ 2, 3, 0, 1 }));
    // The flag must still be set at this point; if the new order had already been taken over, the
    // test could not tell whether a save looks at the pending one.
    ASSERT_TRUE (internals (p).pendingChainOrderFlag().load());
    const auto doc = saveDocument (p);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (doc->getIntAttribute ("chainOrder" + juce::String (k)), (ChainOrder { 2, 3, 0, 1 })[static_cast<size_t> (k)]);
}

TEST (StateDocument, ListenSwitchesAreNeverSavedButAreAppliedWhenADocumentHasThem)
{
    MasteringChainProcessor p;
    juce::XmlElement doc ("State");
    for (const auto* id : { pid::eqListen, pid::deListen })
    {
        auto* param = doc.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", 1.0);
    }
    // A restore accepts the switches although no save writes them, so a document that does contain
    // them turns both on.
    restoreDocument (p, doc);
    EXPECT_FLOAT_EQ (plainValue (p, pid::eqListen), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (p, pid::deListen), 1.0f);
}

//==================================================================================================
// Restore limits: one attribute of a saved document changed, the field it lands in.
struct ClampCase
{
    const char* attribute;
    const char* text;
    // Each field is read as a double, so that one table can hold the integer settings and the zoom
    // alike.
    std::function<double (MasteringChainProcessor&)> field;
    double expected;
};

TEST (StateDocument, RestoredValuesAreLimitedToTheirRanges)
{
    const auto zoom = [] (MasteringChainProcessor& p) { return p.getStoredUiSettings().uiZoomScale.load(); };
    const auto theme = [] (MasteringChainProcessor& p) { return double (p.getStoredUiSettings().uiThemeId.load()); };
    const auto active = [] (MasteringChainProcessor& p) { return double (p.getStoredUiSettings().activeSnapshot.load()); };
    const auto kMode = [] (MasteringChainProcessor& p) { return double (p.getStoredUiSettings().outputKMode.load()); };
    const auto tint = [] (MasteringChainProcessor& p) { return double (p.getStoredUiSettings().sorbelTint.load()); };
    const auto view = [] (ViewElement element)
    { return [element] (MasteringChainProcessor& p) { return double (p.getStoredUiSettings().uiViewState[element].load()); }; };

    // The zoom limits are narrower than those of the startup defaults file: 5.0 gives 2.0 and 0.1
    // gives 0.8, where that file allows 0.5 to 3.0. View words are not limited on restore, so -2
    // is kept as it is and 99999999999 stops at the int maximum.
    const ClampCase cases[] = {
        { "uiZoomScale", "5.0", zoom, 2.0 },       { "uiZoomScale", "0.1", zoom, 0.8 },
        { "uiZoomScale", "1.25", zoom, 1.25 },     { "uiZoomScale", "nan", zoom, 1.0 },
        { "uiThemeId", "-3", theme, 0.0 },         { "uiThemeId", "9", theme, 5.0 },
        { "activeSnapshot", "9", active, 3.0 },    { "activeSnapshot", "-1", active, 0.0 },
        { "outputKMode", "7", kMode, 5.0 },        { "outputKMode", "4", kMode, 4.0 },
        { "sorbelTint", "5", tint, 2.0 },          { "sorbelTint", "-4", tint, 0.0 },
        { "uiViewState", "1 -2 x 4", view (ViewElement::loudnessTruePeakMode), -2.0 },
        { "uiViewState", "1 -2 x 4", view (ViewElement::loudnessGainReductionMode), 0.0 },
        { "uiViewState", "1 -2 x 4", view (ViewElement::analyserSource), 0.0 },  // beyond the tokens: the built-in value stays
        { "uiViewState", "99999999999 7", view (ViewElement::limiterHistoryMode), 2147483647.0 },
    };

    MasteringChainProcessor reference;
    const auto base = saveDocument (reference);

    for (const auto& c : cases)
    {
        MasteringChainProcessor p;
        // The fifth word is set to a known 0 first, since a text of four words does not reach it
        // and the check needs to know what should be left.
        p.getStoredUiSettings().uiViewState[ViewElement::analyserSource].store (0);
        auto doc = std::make_unique<juce::XmlElement> (*base);
        // Each case changes one attribute in a copy of a complete saved document, so the rest is
        // valid and a wrong result points to that attribute.
        doc->setAttribute (c.attribute, c.text);
        restoreDocument (p, *doc);
        EXPECT_DOUBLE_EQ (c.field (p), c.expected) << c.attribute << "=" << c.text;
    }
}

TEST (StateDocument, ParameterValuesAreSnappedToTheirRangesAndNonNumbersIgnored)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    // Values are limited first to the range and then to its steps: -1000 gives -60, and -12.34
    // gives -12.3. The mode is rounded, so 2.6 gives 3. For nan and inf the parameter stays at the
    // -18 that a new processor has.
    const Case cases[] = {
        { pid::compThresh, "-1000", -60.0f }, { pid::compThresh, "1e300", 12.0f },
        { pid::compThresh, "-12.34", -12.3f }, { pid::compThresh, "nan", -18.0f },
        { pid::compThresh, "inf", -18.0f },   { pid::limMode, "2.6", 3.0f },
        { pid::limMode, "-5", 0.0f },
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor p;
        juce::XmlElement doc ("State");
        auto* param = doc.createNewChildElement ("PARAM");
        param->setAttribute ("id", c.id);
        param->setAttribute ("value", c.text);
        restoreDocument (p, doc);
        EXPECT_NEAR (plainValue (p, c.id), c.expected, 1.0e-4f) << c.id << "=" << c.text;
    }
}

TEST (StateDocument, OldWidthModeIsMigrated)
{
    struct Case
    {
        const char* ssMode;  // nullptr: a PARAM without "value"
        const char* partialAdd;
        float expectedMode, expectedAdd;
    };
    const Case cases[] = {
        { "0", "1", 1.0f, 0.0f },      // the old mode: width mode 1, no partial add
        { "0.4", "0.5", 1.0f, 0.0f },
        { "2", "1", 2.0f, 1.0f },      // a current document is taken as it is
        { nullptr, "1", 3.0f, 1.0f },  // no value counts as 1: the current mode stays
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor p;
        // Starting at 3 tells the outcomes apart: 1 can only come from the migration, 2 only from
        // the document, and 3 means that the mode was left alone.
        setParameter (p, pid::wideSsMode, 3.0f);

        juce::XmlElement doc ("State");
        auto* mode = doc.createNewChildElement ("PARAM");
        mode->setAttribute ("id", pid::wideSsMode);
        // Without the value attribute the mode has nothing to apply, yet the partial add beside it
        // must still be taken as written, not zeroed as for the old mode.
        if (c.ssMode != nullptr)
            mode->setAttribute ("value", c.ssMode);
        auto* add = doc.createNewChildElement ("PARAM");
        add->setAttribute ("id", pid::widePartialAdd);
        add->setAttribute ("value", c.partialAdd);
        restoreDocument (p, doc);

        EXPECT_FLOAT_EQ (plainValue (p, pid::wideSsMode), c.expectedMode) << (c.ssMode ? c.ssMode : "none");
        EXPECT_NEAR (plainValue (p, pid::widePartialAdd), c.expectedAdd, 1.0e-3f) << (c.ssMode ? c.ssMode : "none");
    }
}

TEST (StateDocument, ARestoreIsCountedAndTheEditorToldOnce)
{
    MasteringChainProcessor p;
    const auto block = saveBlock (p);
    restoreBlock (p, block);
    // One successful restore raises both counters by one, and the depth must be back at 0, or the
    // processor would seem to be applying a state for good.
    EXPECT_EQ (p.getStateCounters().stateRestoreCount.load(), 1);
    EXPECT_EQ (p.getStateCounters().uiStateGeneration.load(), 1);
    EXPECT_EQ (p.getStateCounters().stateApplyDepth.load(), 0);

    const char junk[] = "junk";
    // Four bytes that are no state still count as a restore, but uiStateGeneration stays at 1:
    // nothing was applied, so the editor has no reason to refresh.
    p.setStateInformation (junk, 4);
    EXPECT_EQ (p.getStateCounters().stateRestoreCount.load(), 2);
    EXPECT_EQ (p.getStateCounters().uiStateGeneration.load(), 1);
}
} // namespace
