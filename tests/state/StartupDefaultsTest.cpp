/*
 * Checks how the startup defaults file is read, limited, cached, rewritten and deleted, through
 * real files in a test home folder. Most tests write a root element by hand, then build a
 * processor or call loadAndApply, and compare the stored UI settings, the cached defaults and the
 * saved analyser view with expected numbers. The file must be in place before the processor is
 * built, because some tests rely on the constructor alone to apply it. The path is shared by all
 * tests, so the fixture empties the test home around each one.
 */
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "state/StartupDefaults.h"
#include "state/StateDocument.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace
{
using namespace sorbel;

// The home is cleared on both sides of a test: before, so that a file left by an aborted run
// cannot change the result, and after, so that other suites which build a processor start from the
// built-in values.
class StartupDefaultsFile : public ::testing::Test
{
protected:
    void SetUp() override { test::clearTestHome(); }
    void TearDown() override { test::clearTestHome(); }

    // The path is spelled out here instead of being asked of StartupDefaults, so that the first
    // test can notice when the location used by the class moves.
    static juce::File file() { return test::testHome().getChildFile ("Documents/VELT Audio/SORBEL/startup-defaults.xml"); }

    // The folder has to be created first because SetUp has cleared the home. A failed ASSERT in
    // this helper returns from the helper only; the calling test records the failure but runs on.
    static void write (const juce::String& text)
    {
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (file().replaceWithText (text));
    }

    // The attributes go into the root tag unescaped, so callers pass finished XML text with its
    // quotes, and a case can hold several attributes or odd values.
    static void writeRoot (const juce::String& attributes)
    {
        write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SORBELStartup " + attributes + "/>\r\n");
    }
};

TEST_F (StartupDefaultsFile, WithoutAFileTheBuiltInValuesHold)
{
    EXPECT_EQ (StartupDefaults::getFile(), file());
    EXPECT_FALSE (file().existsAsFile());

    MasteringChainProcessor processor;
    StartupDefaults defaults;
    // With no file there is nothing to apply: the call reports false and the cached tree stays
    // invalid, which is the state the following default lookups start from.
    EXPECT_FALSE (defaults.loadAndApply (processor));
    EXPECT_FALSE (defaults.getCachedTree().isValid());

    EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 5);
    EXPECT_EQ (processor.getStoredUiSettings().outputKMode.load(), 1);
    EXPECT_DOUBLE_EQ (processor.getStoredUiSettings().uiZoomScale.load(), 1.0);

    EXPECT_EQ (defaults.getDefault ("uiThemeId"), juce::var (5));
    EXPECT_EQ (defaults.getDefault ("outputKMode"), juce::var (1));
    EXPECT_EQ (defaults.getDefault ("uiZoomScale"), juce::var (1.0));
    EXPECT_EQ (defaults.getDefault ("sorbelTint"), juce::var (0));
    // A lookup can come back void: getDefault has a built-in answer for the four names above but
    // none for this one, so a caller has to handle a void result.
    EXPECT_TRUE (defaults.getDefault ("monSectionOff").isVoid());
    // The fallback passed by the caller comes back when no view state is cached. A value of -7
    // lies outside the range of element 0, so it cannot be mistaken for a stored one.
    EXPECT_EQ (defaults.getViewStateValue (0, -7), -7);

    // A marker value in fMin shows that a load which finds no saved view leaves the caller's
    // struct as it was, so callers can fill in their own defaults beforehand.
    AnalyserView view;
    view.fMin = 123.0f;
    EXPECT_FALSE (defaults.loadSavedAnalyserView (view));
    EXPECT_FLOAT_EQ (view.fMin, 123.0f);
}

TEST_F (StartupDefaultsFile, EachAttributeIsHeldToItsRange)
{
    struct Case
    {
        const char* attributes;
        int theme, tint, meterScale;
        double zoom;
        float gonZoom, gonPersist;
    };

    // Numbers out of range go to the nearest limit: theme 9 gives 5 and -3 gives 0, zoom 9 gives
    // 3.0 and 0.1 gives 0.5, gon_zoom 100 gives 8 and -4 gives 0.25. Text that is no finite number
    // gives the built-in value, so theme "two" is 5 and not 0. A fraction in an integer setting is
    // cut, not rounded: outputKMode 2.7 becomes 2.
    const Case cases[] = {
        { R"(uiThemeId="3")", 3, 0, 1, 1.0, 1.0f, 1.0f },
        { R"(uiThemeId="9" sorbelTint="7" outputKMode="-1")", 5, 2, 0, 1.0, 1.0f, 1.0f },
        { R"(uiThemeId="-3" sorbelTint="1" outputKMode="4")", 0, 1, 4, 1.0, 1.0f, 1.0f },
        { R"(uiZoomScale="2.5")", 5, 0, 1, 2.5, 1.0f, 1.0f },
        { R"(uiZoomScale="9" gon_zoom="100" gon_persist="2")", 5, 0, 1, 3.0, 8.0f, 2.0f },
        { R"(uiZoomScale="0.1" gon_zoom="-4" gon_persist="-1")", 5, 0, 1, 0.5, 0.25f, 0.0f },
        { R"(uiZoomScale="nan" gon_zoom="inf" uiThemeId="99999999999999999999")", 5, 0, 1, 1.0, 1.0f, 1.0f },
        { R"(uiThemeId="two" sorbelTint="" uiZoomScale="big" outputKMode="2.7")", 5, 0, 2, 1.0, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        writeRoot (c.attributes);
        // No StartupDefaults object is used here: building the processor is enough to apply the
        // file, which is why writeRoot comes first and each case needs a new processor.
        MasteringChainProcessor processor;
        EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), c.theme) << c.attributes;
        EXPECT_EQ (processor.getStoredUiSettings().sorbelTint.load(), c.tint) << c.attributes;
        EXPECT_EQ (processor.getStoredUiSettings().outputKMode.load(), c.meterScale) << c.attributes;
        EXPECT_DOUBLE_EQ (processor.getStoredUiSettings().uiZoomScale.load(), c.zoom) << c.attributes;
        EXPECT_NEAR (processor.getRawValue (pid::gonZoom), c.gonZoom, 1.0e-3f) << c.attributes;
        EXPECT_FLOAT_EQ (processor.getRawValue (pid::gonPersist), c.gonPersist) << c.attributes;
        // No case names this flag, so it has to stay off whatever the other attributes hold.
        EXPECT_FALSE (processor.getStoredUiSettings().monPrintExport.load()) << c.attributes;
    }
}

TEST_F (StartupDefaultsFile, TheViewStateTakesItsFirst27Words)
{
    // Thirty words, 100 to 129, are three more than the processor has elements for. Word 4 checks
    // that digits are read up to the first other character, and word 5 that a number too big for
    // an int stops at the int maximum.
    juce::StringArray words;
    for (int i = 0; i < 30; ++i)
        words.add (juce::String (100 + i));
    words.set (4, "-12abc");
    words.set (5, "99999999999");

    // Joining with two spaces checks that a run of blanks counts as one separator; if it made
    // empty words, every later value would land in the wrong element.
    writeRoot ("uiViewState=\"" + words.joinIntoString ("  ") + "\" monSectionOff=\"1\"");

    MasteringChainProcessor processor;
    StartupDefaults defaults;
    ASSERT_TRUE (defaults.loadAndApply (processor));

    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::limiterHistoryMode].load(), 100);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::analyserSource].load(), -12);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::analyserOn].load(), std::numeric_limits<int>::max());
    // The value 126 belongs to word 26, the last one the processor takes; words 27 to 29 have no
    // element to go to.
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::legacyWord].load(), 126);
    EXPECT_TRUE (processor.getStoredUiSettings().monSectionOff.load());

    // The cache keeps the whole text, so word 29 is still found there as 129. Index 30 is past the
    // last word and -1 is below the first, and both give the fallback.
    EXPECT_EQ (defaults.getViewStateValue (29, -1), 129);
    EXPECT_EQ (defaults.getViewStateValue (30, -1), -1);
    EXPECT_EQ (defaults.getViewStateValue (-1, -1), -1);
}

TEST_F (StartupDefaultsFile, SavingTheViewAndTheAnalyserViewKeepEachOther)
{
    MasteringChainProcessor processor;
    StartupDefaults defaults;

    AnalyserView view { 30.0f, 16000.0f, -6.0f, 0.5f, 3 };
    // The analyser view is saved first, into a home without a file, so the later save of the
    // processor's settings has something it could lose.
    ASSERT_TRUE (defaults.saveAnalyserView (view));

    processor.getStoredUiSettings().uiThemeId.store (2);
    processor.getStoredUiSettings().uiZoomScale.store (1.5);
    processor.getStoredUiSettings().uiViewState[ViewElement::loudnessTarget].store (-9);
    ASSERT_TRUE (defaults.save (processor));

    const auto xml = juce::parseXML (file());
    ASSERT_NE (xml, nullptr);
    // The order is fixed and does not follow the order of the saves: the fftView attributes come
    // last although they were written first.
    const juce::StringArray expectedOrder { "uiThemeId", "sorbelTint", "uiZoomScale", "outputKMode", "monPrintExport",
                                            "monSectionOff", "uiViewState", "gon_persist", "gon_speed", "gon_type",
                                            "gon_zoom", "fftViewSet", "fftViewFMin", "fftViewFMax", "fftViewDbOff",
                                            "fftViewDbSpan", "fftViewRange" };
    // The sizes must match before the loop, which would otherwise miss an extra attribute at the
    // end.
    ASSERT_EQ (xml->getNumAttributes(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), expectedOrder[i]);

    const auto text = file().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // Once every CRLF pair is removed, a newline that remains would be a bare one, so this proves
    // that the file has one kind of line end throughout.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // A new instance reads both back.
    MasteringChainProcessor next;
    StartupDefaults nextDefaults;
    ASSERT_TRUE (nextDefaults.loadAndApply (next));
    EXPECT_EQ (next.getStoredUiSettings().uiThemeId.load(), 2);
    EXPECT_DOUBLE_EQ (next.getStoredUiSettings().uiZoomScale.load(), 1.5);
    EXPECT_EQ (next.getStoredUiSettings().uiViewState[ViewElement::loudnessTarget].load(), -9);
    EXPECT_EQ (nextDefaults.getDefault ("uiThemeId"), juce::var (2));

    AnalyserView readBack;
    ASSERT_TRUE (nextDefaults.loadSavedAnalyserView (readBack));
    EXPECT_FLOAT_EQ (readBack.fMin, 30.0f);
    EXPECT_FLOAT_EQ (readBack.fMax, 16000.0f);
    EXPECT_FLOAT_EQ (readBack.dbOffset, -6.0f);
    EXPECT_FLOAT_EQ (readBack.dbSpan, 0.5f);
    EXPECT_EQ (readBack.rangeIndex, 3);

    // Saving the analyser view again keeps the saved skin; forgetting it keeps the rest.
    ASSERT_TRUE (nextDefaults.saveAnalyserView ({}));
    // Forgetting the view removes its attributes from both the cache and the file, while the theme
    // saved earlier stays at 2.
    ASSERT_TRUE (nextDefaults.clearSavedAnalyserView());
    EXPECT_FALSE (nextDefaults.loadSavedAnalyserView (readBack));
    EXPECT_EQ (nextDefaults.getDefault ("uiThemeId"), juce::var (2));
    EXPECT_FALSE (file().loadFileAsString().contains ("fftView"));
}

TEST_F (StartupDefaultsFile, ASavedViewFlagAloneGivesTheDefaultView)
{
    writeRoot (R"(fftViewSet="1")");
    MasteringChainProcessor processor;
    StartupDefaults defaults;
    ASSERT_TRUE (defaults.loadAndApply (processor));

    // Each field starts with a value that differs from its default, so a field which the load
    // failed to fill would show. The flag alone makes the load succeed, and absent attributes take
    // their defaults.
    AnalyserView view { 1.0f, 2.0f, 3.0f, 4.0f, 5 };
    ASSERT_TRUE (defaults.loadSavedAnalyserView (view));
    EXPECT_FLOAT_EQ (view.fMin, 10.0f);
    EXPECT_FLOAT_EQ (view.fMax, 48000.0f);
    EXPECT_FLOAT_EQ (view.dbOffset, 0.0f);
    EXPECT_FLOAT_EQ (view.dbSpan, 1.0f);
    EXPECT_EQ (view.rangeIndex, 0);
}

// A hand-edited file can hold any number: what is read back is what the analyser can show
// (frequencies 1 Hz to 48 kHz with the top above the bottom, offsets a drag reaches, spans of 5 %
// to the whole scale, four floors), never a value whose readout overflows.
TEST_F (StartupDefaultsFile, ASavedAnalyserViewIsHeldToWhatTheAnalyserShows)
{
    struct Case
    {
        const char* attributes;
        float fMin, fMax, dbOffset, dbSpan;
        int range;
    };
    // When the two frequencies clash the top gives way: 30000 and 20 become 30000 and 30001. A
    // bottom of 1e9 stops at 47999, which leaves room for a top of 48000. Offsets stop at 40 and
    // -140, and a span of 0 becomes 0.05.
    const Case cases[] = {
        { R"(fftViewDbOff="1e30")", 10.0f, 48000.0f, 40.0f, 1.0f, 0 },
        { R"(fftViewDbOff="-1e300" fftViewDbSpan="1e300")", 10.0f, 48000.0f, -140.0f, 1.0f, 0 },
        { R"(fftViewFMin="-5" fftViewFMax="1e12" fftViewDbSpan="0")", 1.0f, 48000.0f, 0.0f, 0.05f, 0 },
        { R"(fftViewFMin="30000" fftViewFMax="20" fftViewRange="-2147483648")", 30000.0f, 30001.0f, 0.0f, 1.0f, 0 },
        { R"(fftViewFMin="1e9" fftViewRange="2147483647")", 47999.0f, 48000.0f, 0.0f, 1.0f, 3 },
        { R"(fftViewFMin="20" fftViewFMax="20000" fftViewDbOff="-12.5" fftViewDbSpan="0.25" fftViewRange="2")", 20.0f, 20000.0f, -12.5f, 0.25f, 2 },
    };

    for (const auto& c : cases)
    {
        writeRoot (juce::String (R"(fftViewSet="1" )") + c.attributes);
        StartupDefaults defaults;
        MasteringChainProcessor processor;
        ASSERT_TRUE (defaults.loadAndApply (processor));

        AnalyserView view;
        ASSERT_TRUE (defaults.loadSavedAnalyserView (view)) << c.attributes;
        EXPECT_FLOAT_EQ (view.fMin, c.fMin) << c.attributes;
        EXPECT_FLOAT_EQ (view.fMax, c.fMax) << c.attributes;
        EXPECT_FLOAT_EQ (view.dbOffset, c.dbOffset) << c.attributes;
        EXPECT_FLOAT_EQ (view.dbSpan, c.dbSpan) << c.attributes;
        EXPECT_EQ (view.rangeIndex, c.range) << c.attributes;
    }
}

// The words of the view state are kept as stored, but every reader gets each element held to the
// range of the choice it stands for, so none at the int range's end reaches an editor's arithmetic.
TEST_F (StartupDefaultsFile, EveryViewStateElementIsReadWithinItsRange)
{
    // Lowest and highest usable value of each element, as the editor's choices define them.
    const std::pair<int, int> ranges[27] = {
        { 0, 2 }, { 0, 1 }, { 0, 1 }, { 0, 4 }, { -1, 4 }, { 0, 1 }, { 0, 1 }, { 0, 2 }, { 0, 1 }, { 0, 1 },
        { 0, 1 }, { 0, 4 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 50, 100 }, { 0, 1 }, { 0, 3 }, { 0, 7 }, { 0, 1 },
        { 0, 1 }, { 0, 1 }, { 0, 1 }, { 0, 5 }, { 0, 7 }, { 0, 2 }, { -65536, 65536 },
    };

    // The first two words are the ends of the int range and the last two lie beyond it, so both
    // the parsing of the text and the limiting of the result are exercised.
    for (const auto& word : { "-2147483648", "2147483647", "-99999999999", "99999999999" })
    {
        juce::StringArray words;
        for (int i = 0; i < 27; ++i)
            words.add (word);
        writeRoot ("uiViewState=\"" + words.joinIntoString (" ") + "\"");

        StartupDefaults defaults;
        MasteringChainProcessor processor;
        ASSERT_TRUE (defaults.loadAndApply (processor));
        // The sign alone decides the expected end: for element 15, with its range of 50 to 100,
        // the negative words must read as 50 and the positive ones as 100.
        const bool low = word[0] == '-';

        // The processor holds the words unlimited, so its readers have to pass them through
        // clampViewStateValue, whereas getViewStateValue limits the value itself. Both ways must
        // agree.
        const auto applied = processor.getStoredUiSettings().uiViewState.load();
        for (int i = 0; i < 27; ++i)
        {
            const auto expected = low ? ranges[i].first : ranges[i].second;
            EXPECT_EQ (defaults.getViewStateValue (i, 1), expected) << "element " << i << " stored as " << word;
            EXPECT_EQ (sorbel::clampViewStateValue (i, applied[static_cast<size_t> (i)]), expected)
                << "element " << i << " stored as " << word;
        }
    }

    // Values inside the ranges come back as stored.
    writeRoot (R"(uiViewState="1 1 0 3 -1 1 0 2 0 1 1 4 1 2 3 70 1 2 5 0 1 0 1 4 6 2 9")");
    StartupDefaults defaults;
    MasteringChainProcessor processor;
    ASSERT_TRUE (defaults.loadAndApply (processor));
    // The fallback of -7 used below is not among these numbers, so an element that was not found
    // cannot pass as a stored one.
    const int stored[] = { 1, 1, 0, 3, -1, 1, 0, 2, 0, 1, 1, 4, 1, 2, 3, 70, 1, 2, 5, 0, 1, 0, 1, 4, 6, 2, 9 };
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ (defaults.getViewStateValue (i, -7), stored[i]) << "element " << i;
}

TEST_F (StartupDefaultsFile, AFailedWriteKeepsTheFileAndTheCache)
{
    writeRoot (R"(uiThemeId="1")");
    MasteringChainProcessor processor;
    StartupDefaults defaults;
    ASSERT_TRUE (defaults.loadAndApply (processor));

    // The file's folder replaced by a file: nothing can be written below it.
    const auto folder = file().getParentDirectory();
    ASSERT_TRUE (folder.deleteRecursively());
    // A plain file now has the folder's name, so neither the folder nor the defaults file can be
    // created, whatever rights the test runs with.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    processor.getStoredUiSettings().uiThemeId.store (4);
    EXPECT_FALSE (defaults.save (processor));
    EXPECT_FALSE (defaults.saveAnalyserView ({}));
    // The cache still gives the 1 read from the file, not the 4 set in the processor: it may
    // change only after a write has succeeded, or it would disagree with the disk.
    EXPECT_EQ (defaults.getDefault ("uiThemeId"), juce::var ("1"));
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
}

TEST_F (StartupDefaultsFile, ClearingDeletesTheFileAndKeepsTheValuesInEffect)
{
    writeRoot (R"(uiThemeId="2" fftViewSet="1")");
    MasteringChainProcessor processor;
    StartupDefaults defaults;
    ASSERT_TRUE (defaults.loadAndApply (processor));

    EXPECT_TRUE (defaults.clear());
    EXPECT_FALSE (file().exists());
    EXPECT_FALSE (defaults.getCachedTree().isValid());
    EXPECT_EQ (defaults.getDefault ("uiThemeId"), juce::var (5));
    // Clearing affects later starts only. The running processor keeps theme 2, although the
    // default lookup is already back at 5.
    EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 2);

    AnalyserView view;
    EXPECT_FALSE (defaults.loadSavedAnalyserView (view));
    EXPECT_FALSE (defaults.clearSavedAnalyserView());
}

TEST_F (StartupDefaultsFile, AHugeOrForeignFileIsIgnoredQuickly)
{
    // Each text names theme 1, apart from the one without any markup, so a result of 5 proves that
    // the file was refused as a whole. The last three put 80000 nested tags behind a stray quote
    // or an ampersand, where a depth check that misjudges the quoting could overlook them.
    const juce::String files[] = {
        "<SORBELStartup uiThemeId=\"1\" pad=\"" + juce::String::repeatedString ("x", 8 * 1024 * 1024) + "\"/>",
        "<SORBELStartup uiThemeId=\"1\">" + juce::String::repeatedString ("<a>", 10) + "</SORBELStartup>",
        juce::String::repeatedString ("\x01\x7f", 1000),
        "<sorbelstartup uiThemeId=\"1\"/>",
        "<SORBELStartup uiThemeId=\"1\"><a x=y\">" + juce::String::repeatedString ("<b>", 80000) + "\"/></SORBELStartup>",
        "<SORBELStartup uiThemeId=\"1\"><a x=y'>" + juce::String::repeatedString ("<b>", 80000) + "'/></SORBELStartup>",
        "<SORBELStartup uiThemeId=\"1\">&" + juce::String::repeatedString ("<b>", 80000) + ";</SORBELStartup>",
    };

    for (const auto& text : files)
    {
        write (text);
        // Only the constructor is timed, since it does the reading; writing the large text is left
        // out of the limit.
        const auto start = std::chrono::steady_clock::now();
        MasteringChainProcessor processor;
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
        EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 5) << text.substring (0, 40);
    }

    file().deleteFile();
    // A folder with the file's own name must also count as no file: the processor still gets
    // built, with the built-in theme.
    file().createDirectory();
    MasteringChainProcessor processor;
    EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 5);
}
} // namespace
