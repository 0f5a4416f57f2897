/*
 * Edits view values inside a plug-in's saved state by unpacking it layer by layer. The outer XML
 * document holds the component's state as base64 text; that decodes to a binary block with a
 * second XML document, whose attributes are the settings, and a trailer after it. Storing unpacks,
 * changes the requested attributes, repacks in reverse order and hands the whole state back, while
 * reading stops after unpacking. Both share one unpacking step, so they accept the same states.
 */
#include "ViewSettings.h"

#include "MessagePump.h"

using namespace sorbel;

namespace sorbel::host
{
namespace
{
constexpr const char* vst3StateTag = "VST3PluginState";
constexpr const char* componentTag = "IComponent";
constexpr const char* processorStateTag = "State";
constexpr const char* zoomKey = "uiZoomScale";
constexpr const char* skinKey = "uiThemeId";
constexpr const char* meterScaleKey = "outputKMode";
constexpr const char* viewStateKey = "uiViewState";
// Counted from zero, so the list needs at least seven words to hold it.
constexpr int imageViewWord = 6;

// Bytes 4..7 of JUCE's binary XML hold the text's length; the block is the 8-byte header, the
// text and a terminating zero. What follows is the VST3 client's own trailer (its bypass value).
constexpr size_t binaryXmlHeader = 8;

// The unpacked layers, kept together so that a store can rebuild the state with its unedited parts
// intact.
struct ComponentState
{
    std::unique_ptr<juce::XmlElement> hostDocument; // JUCE hosting's VST3PluginState
    std::unique_ptr<juce::XmlElement> processorDocument;
    juce::MemoryBlock trailer;
};

// Success guarantees that both documents exist and that hostDocument has an IComponent child;
// storeViewSettings relies on this without checking again. On failure `result` may be partly
// filled and should be dropped.
juce::Result readComponentState (juce::AudioPluginInstance& instance, ComponentState& result)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    result.hostDocument = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (result.hostDocument == nullptr || ! result.hostDocument->hasTagName (vst3StateTag))
        return juce::Result::fail ("the plug-in's state is not a VST3 state as JUCE's hosting writes it");

    auto* component = result.hostDocument->getChildByName (componentTag);
    juce::MemoryBlock componentState;

    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
        return juce::Result::fail ("the plug-in's state holds no component state");

    result.processorDocument = juce::AudioProcessor::getXmlFromBinary (componentState.getData(), static_cast<int> (componentState.getSize()));
    if (result.processorDocument == nullptr || ! result.processorDocument->hasTagName (processorStateTag))
        return juce::Result::fail ("the plug-in's component state is not a SORBEL state");

    // The length is little-endian on every platform. For a text of 100 bytes, used is 8 + 100 + 1
    // = 109, so a block of 120 bytes has a trailer of 11 bytes starting at offset 109.
    const auto textLength = static_cast<size_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (componentState.getData()) + 4));
    const auto used = binaryXmlHeader + textLength + 1;

    if (used < componentState.getSize())
        result.trailer.replaceAll (static_cast<const char*> (componentState.getData()) + used, componentState.getSize() - used);

    return juce::Result::ok();
}
} // namespace

juce::Result storeViewSettings (juce::AudioPluginInstance& instance, const ViewSettings& settings)
{
    // With nothing to change, the plug-in's state is neither read nor restored, so the call
    // succeeds even for a state that could not be unpacked.
    if (! settings.zoom && ! settings.skin && ! settings.meterScale && ! settings.imageView)
        return juce::Result::ok();

    ComponentState state;
    if (const auto read = readComponentState (instance, state); read.failed())
        return read;

    if (settings.zoom)
        state.processorDocument->setAttribute (zoomKey, *settings.zoom);
    if (settings.skin)
        state.processorDocument->setAttribute (skinKey, *settings.skin);
    if (settings.meterScale)
        state.processorDocument->setAttribute (meterScaleKey, *settings.meterScale);
    if (settings.imageView)
    {
        auto words = juce::StringArray::fromTokens (state.processorDocument->getStringAttribute (viewStateKey), " ", {});
        // Missing words are filled with "0" so that the index exists and earlier words keep their
        // places: "3 1" becomes "3 1 0 0 0 0 0", and then "3 1 0 0 0 0 1" when the image view is
        // turned on.
        while (words.size() <= imageViewWord)
            words.add ("0");
        words.set (imageViewWord, *settings.imageView ? "1" : "0");
        state.processorDocument->setAttribute (viewStateKey, words.joinIntoString (" "));
    }

    juce::MemoryBlock componentState;
    juce::AudioProcessor::copyXmlToBinary (*state.processorDocument, componentState);
    // copyXmlToBinary writes a new header with the edited text's length, so the trailer must
    // follow directly after the terminating zero to be found again.
    componentState.append (state.trailer.getData(), state.trailer.getSize());

    auto* component = state.hostDocument->getChildByName (componentTag);
    // addTextElement adds to the element's content, so the old base64 text has to go first or both
    // would be read as one.
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (*state.hostDocument, hostState);
    instance.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));

    // A restore may change the latency; the host hears of it through its message loop.
    pumpMessages (20);
    return juce::Result::ok();
}

ViewSettings readViewSettings (juce::AudioPluginInstance& instance)
{
    ViewSettings settings;
    ComponentState state;

    // A state that can't be unpacked gives the same empty result as one without these attributes;
    // the caller can't tell them apart.
    if (readComponentState (instance, state).failed())
        return settings;

    if (state.processorDocument->hasAttribute (zoomKey))
        settings.zoom = state.processorDocument->getDoubleAttribute (zoomKey);
    if (state.processorDocument->hasAttribute (skinKey))
        settings.skin = state.processorDocument->getIntAttribute (skinKey);
    if (state.processorDocument->hasAttribute (meterScaleKey))
        settings.meterScale = state.processorDocument->getIntAttribute (meterScaleKey);
    if (state.processorDocument->hasAttribute (viewStateKey))
    {
        const auto words = juce::StringArray::fromTokens (state.processorDocument->getStringAttribute (viewStateKey), " ", {});
        // Unlike the store, reading does not pad: a list of six words or fewer leaves imageView
        // empty, which means not stored rather than false.
        if (words.size() > imageViewWord)
            settings.imageView = words[imageViewWord].getIntValue() != 0;
    }

    return settings;
}
} // namespace sorbel::host
