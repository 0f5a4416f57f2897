#include "StateTestSupport.h"

#include "state/StartupDefaults.h"

#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include <limits>

namespace
{
using namespace sorbel;

// What the state document and the start-up file wrote for the values below before the elements
// had names (one line each), kept so that the stored text stays the same byte for byte.
juce::File goldenFile() { return juce::File (sorbel::test::testDataFolder()).getChildFile ("state/view-state-words.txt"); }

// Every element a different value, the int range's ends included, so that a word written at
// another position or in another form shows.
void storeDistinctViewValues (MasteringChainProcessor& p)
{
    auto& view = p.getStoredUiSettings().uiViewState;
    view[ViewElement::limiterHistoryMode].store (std::numeric_limits<int>::min());
    view[ViewElement::loudnessTruePeakMode].store (-363);
    view[ViewElement::loudnessGainReductionMode].store (-326);
    view[ViewElement::loudnessTarget].store (-289);
    view[ViewElement::analyserSource].store (-252);
    view[ViewElement::analyserOn].store (-215);
    view[ViewElement::imageViewShown].store (-178);
    view[ViewElement::imageViewDelay].store (-141);
    view[ViewElement::imageViewPositionPanel].store (-104);
    view[ViewElement::imageViewWidthPanel].store (-67);
    view[ViewElement::imageViewGoniometerPanel].store (-30);
    view[ViewElement::imageViewTab].store (7);
    view[ViewElement::analyserResolution].store (44);
    view[ViewElement::imageViewTrail].store (81);
    view[ViewElement::analyserRender].store (118);
    view[ViewElement::fullScreenSize].store (155);
    view[ViewElement::analyserDisplayPriority].store (192);
    view[ViewElement::analyserSpeed].store (229);
    view[ViewElement::presetMenuFolds].store (266);
    view[ViewElement::loudnessDisplayOn].store (303);
    view[ViewElement::meterTargetLineOn].store (340);
    view[ViewElement::meterMainBarsHidden].store (377);
    view[ViewElement::meterSideBarsHidden].store (414);
    view[ViewElement::analyserReadoutSize].store (451);
    view[ViewElement::analyserTilt].store (488);
    view[ViewElement::loudnessMeasurementMode].store (525);
    view[ViewElement::legacyWord].store (std::numeric_limits<int>::max());
}

TEST (ViewStateFormat, TheStateDocumentAndTheStartupFileWriteTheWordsAsBefore)
{
    test::clearTestHome();
    MasteringChainProcessor processor;
    storeDistinctViewValues (processor);

    const auto document = test::saveDocument (processor);
    ASSERT_NE (document, nullptr);
    StartupDefaults defaults;
    ASSERT_TRUE (defaults.save (processor));
    const auto startup = juce::parseXML (StartupDefaults::getFile());
    ASSERT_NE (startup, nullptr);
    test::clearTestHome();

    const auto written = document->getStringAttribute ("uiViewState") + "\n" + startup->getStringAttribute ("uiViewState") + "\n";
    ASSERT_TRUE (goldenFile().existsAsFile());
    EXPECT_EQ (written, goldenFile().loadFileAsString());
}
} // namespace
