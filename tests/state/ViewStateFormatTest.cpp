#include "StateTestSupport.h"

#include "state/StartupDefaults.h"

#include "support/TestEnvironment.h"

#include <limits>

namespace
{
using namespace sorbel;

// What the state document and the start-up file wrote for the values below before the elements
// had names (one line each), kept so that the stored text stays the same byte for byte.
juce::File goldenFile() { return juce::File (SORBEL_TEST_DATA_DIR).getChildFile ("state/view-state-words.txt"); }

// Every element a different value, the int range's ends included, so that a word written at
// another position or in another form shows.
void storeDistinctViewValues (MasteringChainProcessor& p)
{
    auto& view = p.getStoredUiSettings().uiViewState;
    for (size_t i = 0; i < view.size(); ++i)
        view[i].store (static_cast<int> (i) * 37 - 400);
    view[0].store (std::numeric_limits<int>::min());
    view[26].store (std::numeric_limits<int>::max());
}

TEST (ViewStateFormat, TheStateDocumentAndTheStartupFileWriteTheWordsAsBefore)
{
    test::clearTestHome();
    MasteringChainProcessor processor;
    storeDistinctViewValues (processor);

    const auto document = test::saveDocument (processor);
    ASSERT_NE (document, nullptr);
    state::StartupDefaults defaults;
    ASSERT_TRUE (defaults.save (processor));
    const auto startup = juce::parseXML (state::StartupDefaults::getFile());
    ASSERT_NE (startup, nullptr);
    test::clearTestHome();

    const auto written = document->getStringAttribute ("uiViewState") + "\n" + startup->getStringAttribute ("uiViewState") + "\n";
    ASSERT_TRUE (goldenFile().existsAsFile());
    EXPECT_EQ (written, goldenFile().loadFileAsString());
}
} // namespace
