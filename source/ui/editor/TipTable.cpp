/*
 * Turns the component under the mouse into one line of explanation, using a fixed table of keys
 * and texts and a walk up the component tree. The walk starts at the innermost component and stops
 * at the first one that yields a text, so a specific tip wins over that of the panel around it. A
 * component may supply a key, which becomes words through the caller's function or the table, or a
 * finished tooltip. findTipTextForComponent decides first whether the pointer's position is
 * needed, then leaves the answer to findTipTextAt. The table is constant and nothing is remembered
 * between calls, so an empty string simply means that no tip was found.
 */
#include "ui/editor/TipTable.h"

#include "ui/style/TipProvider.h"

namespace sorbel::tips
{
namespace
{
// Title, middle dot, explanation: the title is the control's own caption where it has one.
const TipRow table[] = {
    { "HEADER.POWER", "Master power \xc2\xb7" " switches all of SORBEL on or off" },
    { "HEADER.UNITY", "UNITY \xc2\xb7" " loudness-matched A/B \xc2\xb7" " not printed unless UNITY PRINT is on" },
    { "HEADER.PRESET", "Presets \xc2\xb7" " click to load, save, or set start-up defaults" },
    { "HEADER.SNAP", "A / B / C / D \xc2\xb7" " four complete snapshots to compare" },
    { "HEADER.COPY", "COPY \xc2\xb7" " copy this snapshot to another slot" },
    { "HEADER.IMAGEVIEW", "IMAGE VIEW \xc2\xb7" " show the stereo picture instead of the analyzer" },
    { "HEADER.FFTVIEW", "FFT VIEW \xc2\xb7" " back to the analyzer" },
    { "HEADER.ALLRESET", "ALL D RESET \xc2\xb7" " reset all display zoom and scales \xc2\xb7" " audio unaffected" },
    { "HEADER.UNDO", "Undo / redo \xc2\xb7" " up to 999 steps, saved with the session" },
    { "HEADER.SKIN", "Skin \xc2\xb7" " choose the color theme" },
    { "HEADER.ZOOM", "Display size \xc2\xb7" " 80 \xe2\x80\x93" " 200 % or full screen" },
    { "HEADER.ABOUT", "About \xc2\xb7" " version and credits" },
    { "HEADER.LOGO", "SORBEL logo \xc2\xb7" " click to change its tint" },
    { "HEADER.ZOOM_FS", "Display size \xc2\xb7" " GUI size within full screen, 50 \xe2\x80\x93" " 100 %" },
    { "FULLSCREEN.EXIT", "EXIT \xc2\xb7" " leave full screen \xc2\xb7" " or double-click the black margin" },
    { "FFT.DCCUT", "DC CUT \xc2\xb7" " removes DC offset and sub-sonic rumble before the chain" },
    { "FFT.ON", "Analyzer \xc2\xb7" " switch the spectrum display on or off \xc2\xb7" " audio unaffected" },
    { "FFT.SOURCE", "SOURCE \xc2\xb7" " which signal the analyzer shows: input, output or both" },
    { "FFT.HOLD", "HOLD \xc2\xb7" " keep the peak curve on screen" },
    { "FFT.MAXH", "MAX HOLD \xc2\xb7" " draw the highest level reached since reset" },
    { "FFT.SPEED", "SPEED \xc2\xb7" " how fast the spectrum follows the music" },
    { "FFT.READOUT", "Readout \xc2\xb7" " frequency and level under the mouse \xc2\xb7" " click to change its size" },
    { "FFT.TILT", "TILT \xc2\xb7" " slope the display in dB per octave to see the balance" },
    { "FFT.FLOOR", "Floor \xc2\xb7" " the lowest level the display shows" },
    { "FFT.RESET", "RESET \xc2\xb7" " return the analyzer's zoom and range to its default" },
    { "FFT.TIPS", "TIPS \xc2\xb7" " show what each control does in this line" },
    { "VIEW.RESET", "RESET \xc2\xb7" " return this display's zoom to its default" },
    { "METER.GAUGE", "Meter \xc2\xb7" " drag = range \xc2\xb7" " right-drag = box zoom \xc2\xb7" " double-click = reset" },
    { "METER.INFADER", "Input gain \xc2\xb7" " level into SORBEL, \xc2\xb1" "18 dB" },
    { "METER.ZOOM", "+ / \xe2\x88\x92" " \xc2\xb7" " zoom the meter scale in or out" },
    { "METER.RESET", "RESET \xc2\xb7" " meter zoom back to full range and peak holds cleared" },
    { "METER.KMODE", "Meter scale \xc2\xb7" " PEAK, RMS, K-20 / 14 / 12 or LUFS" },
    { "UNIT.INTRIM", "Input trim \xc2\xb7" " level into this unit" },
    { "UNIT.POWER", "Power LED \xc2\xb7" " turns this unit on or off" },
    { "UNIT.BYPASS", "BYPASS \xc2\xb7" " audio untouched \xc2\xb7" " Shift-click: bypass all others / back" },
    { "UNIT.SOLO", "SOLO \xc2\xb7" " while you hold a control, hear only what it changes" },
    { "UNIT.HQ", "HQ \xc2\xb7" " higher-quality processing at greater CPU cost" },
    { "UNIT.TAB", "Unit tab \xc2\xb7" " drag to change the processing order" },
    { "EQ.MODEL", "MODEL \xc2\xb7" " the character of the EQ's filters" },
    { "EQ.SCALE", "SCALE \xc2\xb7" " scales every band's gain at once" },
    { "EQ.CUT", "CUT \xc2\xb7" " low- and high-cut filters at the ends of the range" },
    { "EQ.BANDON", "Band on \xc2\xb7" " switch this band in or out" },
    { "EQ.SHAPE", "SHAPE \xc2\xb7" " bell, shelf or cut for this band" },
    { "EQ.GAIN", "GAIN \xc2\xb7" " boost or cut of this band in dB \xc2\xb7" " double-click: back to 0" },
    { "EQ.FREQ", "FREQ \xc2\xb7" " center or corner frequency of this band" },
    { "EQ.Q", "Q \xc2\xb7" " width of this band \xc2\xb7" " higher is narrower" },
    { "EQ.WEIGHT", "WEIGHT \xc2\xb7" " how much of the band acts on the mid or the side" },
    { "EQ.WMODE", "WEIGHT MODE \xc2\xb7" " stereo, mid or side for the weighting" },
    { "COMP.MODE", "MODE \xc2\xb7" " the compressor's voicing" },
    { "COMP.LRLINK", "L/R LINK \xc2\xb7" " how much the channels share one gain reduction" },
    { "COMP.THRESH", "THRESH \xc2\xb7" " level above which compression starts" },
    { "COMP.RATIO", "RATIO \xc2\xb7" " how strongly levels above the threshold are reduced" },
    { "COMP.RANGE", "RANGE \xc2\xb7" " the most gain reduction allowed" },
    { "COMP.CHARA", "CHARA \xc2\xb7" " tone of the gain reduction, clean to colored" },
    { "COMP.MIX", "MIX \xc2\xb7" " blend of the compressed and the dry signal" },
    { "COMP.ATTACK", "ATTACK \xc2\xb7" " how fast the compressor reacts to a rise in level" },
    { "COMP.DETECT", "DETECT \xc2\xb7" " peak or RMS level sensing" },
    { "COMP.DEVEL", "DEVEL \xc2\xb7" " shapes how the release develops after a peak" },
    { "COMP.MAKEUP", "MAKEUP \xc2\xb7" " gain added after compression" },
    { "COMP.KNEE", "KNEE \xc2\xb7" " how gently compression sets in around the threshold" },
    { "COMP.FLEX", "FLEX \xc2\xb7" " lets the release follow the material" },
    { "COMP.BAND", "BAND \xc2\xb7" " limits the detector to a frequency band" },
    { "COMP.KEY", "KEY \xc2\xb7" " the detector's filter, so the lows drive it less" },
    { "COMP.SLOPE", "SLOPE \xc2\xb7" " steepness of the detector's band filter" },
    { "COMP.CURVE", "Transfer curve \xc2\xb7" " drag to zoom and pan \xc2\xb7" " double-click = reset" },
    { "COMP.GR", "Gain reduction \xc2\xb7" " the number holds the deepest value for 1 s" },
    { "SAT.MODEL", "SAT model \xc2\xb7" " click upper half = previous, lower half = next" },
    { "SAT.CURVE", "Transfer curve \xc2\xb7" " moving dot = signal \xc2\xb7" " OS = oversampling in use" },
    { "SAT.DRIVE", "DRIVE \xc2\xb7" " how hard the signal hits the curve" },
    { "SAT.MODELMENU", "MODE \xc2\xb7" " saturation model and character" },
    { "SAT.GAUGE", "Saturation meters \xc2\xb7" " GR, THD (added harmonics) and CLIP %" },
    { "SAT.DRIVE_CLIP", "CLIP \xc2\xb7" " clip ceiling in dBFS \xc2\xb7" " type a value to set it" },
    { "SAT.SOFTNESS", "SOFTNESS \xc2\xb7" " from a hard knee to a rounded one" },
    { "SAT.ADD", "ADD \xc2\xb7" " the amount of generated harmonics mixed back in" },
    { "SAT.EVOD", "EV/OD \xc2\xb7" " left = even, right = odd harmonics \xc2\xb7" " center = model's own" },
    { "SAT.EMPHAS", "EMPHAS \xc2\xb7" " tilts the distortion toward the lows or the highs" },
    { "SAT.PUNCH", "PUNCH \xc2\xb7" " keeps attacks clean, colors the body" },
    { "SAT.SAG", "SAG \xc2\xb7" " drive sags and surges like a real power supply" },
    { "SAT.DRYWET", "DRY/WET \xc2\xb7" " FULL (center) = saturated \xc2\xb7" " beyond it, only what SAT adds" },
    { "SAT.MAKEUP", "MAKEUP \xc2\xb7" " output level after the saturation stage" },
    { "SAT.BAND", "BAND \xc2\xb7" " saturate only this frequency range; the rest stays dry" },
    { "SAT.POST", "POST \xc2\xb7" " filter the added harmonics only" },
    { "SAT.SLOPE", "Slope \xc2\xb7" " how steep the band edges are (dB/oct)" },
    { "SAT.OS", "HQ \xc2\xb7" " oversampling \xc2\xb7" " AUTO picks the factor from the sample rate" },
    { "DEDYN.UNIT", "Unit \xc2\xb7" " switch this de-esser unit on or off" },
    { "DEDYN.MODE", "MODE \xc2\xb7" " how this unit reduces the band: split band or wide band" },
    { "DEDYN.PHASE", "PHASE \xc2\xb7" " linear or minimum phase for the band split" },
    { "DEDYN.THRESH", "THRESH \xc2\xb7" " level above which the band is reduced" },
    { "DEDYN.RATIO", "RATIO \xc2\xb7" " how strongly the band is reduced above the threshold" },
    { "DEDYN.FREQ", "FREQ \xc2\xb7" " center frequency of the reduced band" },
    { "DEDYN.BW", "BW \xc2\xb7" " width of the reduced band" },
    { "DEDYN.MAXGR", "MAX GR \xc2\xb7" " the most reduction this unit may apply" },
    { "DEDYN.SPEED", "SPEED \xc2\xb7" " how fast the unit reacts and recovers" },
    { "DEDYN.WEIGHT", "WEIGHT \xc2\xb7" " how much the unit acts on the mid or the side" },
    { "DEDYN.WMODE", "WEIGHT MODE \xc2\xb7" " stereo, mid or side for the weighting" },
    { "DEDYN.CHLINK", "CH LINK \xc2\xb7" " how much the channels share one reduction" },
    { "DEDYN.DISPLAY", "Display \xc2\xb7" " drag to zoom and pan \xc2\xb7" " double-click = reset" },
    { "WIDE.WING", "WING \xc2\xb7" " widens the stereo picture" },
    { "WIDE.PARTIAL", "PARTIAL \xc2\xb7" " widens only part of the spectrum" },
    { "WIDE.MONOFADE", "MONO FADE \xc2\xb7" " folds the lows toward mono" },
    { "WIDE.ROUTE", "ROUTE \xc2\xb7" " where in the chain the width acts" },
    { "WIDE.BAND", "BAND \xc2\xb7" " the frequency range the width acts on" },
    { "WIDE.SSMODE", "PARTIAL MODE \xc2\xb7" " how PARTIAL picks the range it widens" },
    { "WIDE.MFMODE", "FADE MODE \xc2\xb7" " how MONO FADE blends toward mono" },
    { "WIDE.SOLO", "SOLO \xc2\xb7" " while you hold a handle, hear only what it changes" },
    { "LIMITER.MODE", "MODE \xc2\xb7" " the limiter's voicing" },
    { "LIMITER.INTRIM", "INPUT \xc2\xb7" " gain into the limiter" },
    { "LIMITER.CEILING", "CEILING \xc2\xb7" " the highest true-peak level out" },
    { "LIMITER.RELEASE", "RELEASE \xc2\xb7" " how fast the gain recovers after a peak" },
    { "LIMITER.IMPACT", "IMPACT \xc2\xb7" " center = the mode as voiced \xc2\xb7" " + more character, \xe2\x88\x92" " less" },
    { "LIMITER.IMPACT_1", "IMPACT \xc2\xb7" " \xe2\x88\x92" " open and breathing \xc2\xb7" " + denser and brighter" },
    { "LIMITER.IMPACT_2", "IMPACT \xc2\xb7" " \xe2\x88\x92" " tight and close to plain \xc2\xb7" " + more weight and color" },
    { "LIMITER.IMPACT_3", "IMPACT \xc2\xb7" " \xe2\x88\x92" " lightest touch \xc2\xb7" " + settles deeper, highs held most" },
    { "LIMITER.IMPACT_NA", "IMPACT \xc2\xb7" " not used in this mode" },
    { "LIMITER.STLINK", "ST LINK \xc2\xb7" " how much the channels share one gain reduction" },
    { "LIMITER.STREL", "ST RELEASE \xc2\xb7" " release of the linked part" },
    { "LIMITER.QUALITY", "QUALITY \xc2\xb7" " oversampling of the peak detection" },
    { "LIMITER.DITHER", "DITHER \xc2\xb7" " noise-shaped dither for the final word length" },
    { "LIMITER.HISTORY", "History \xc2\xb7" " gain reduction and loudness over time" },
    { "LIMITER.HISTMODE", "History mode \xc2\xb7" " what the history display shows" },
    { "LIMITER.HISTZOOM", "History zoom \xc2\xb7" " drag to zoom \xc2\xb7" " double-click = reset" },
    { "LIMITER.GR", "Gain reduction \xc2\xb7" " the limiter's current reduction" },
    { "LUFS.LDNS", "LDNS \xc2\xb7" " show or hide the loudness display and its history" },
    { "LUFS.TARGET", "TARGET \xc2\xb7" " the loudness you aim for" },
    { "LUFS.APPLY", "APPLY \xc2\xb7" " move the limiter's input to reach the target" },
    { "LUFS.TRUEPEAK", "TRUE PEAK \xc2\xb7" " highest inter-sample peak \xc2\xb7" " click to reset" },
    { "LUFS.LOUDNESS", "Loudness \xc2\xb7" " integrated, short-term and momentary in LUFS" },
    { "LUFS.TOTALGR", "TOTAL GR \xc2\xb7" " gain reduction of the whole chain" },
    { "LUFS.LATENCY", "LATENCY \xc2\xb7" " delay SORBEL reports to your DAW" },
    { "LUFS.HOLDMODE", "MAX / HOLD / LIVE \xc2\xb7" " MAX = highest since reset \xc2\xb7" " HOLD / LIVE = recent" },
    { "MONITOR.MONOSAFE", "MONO SAFE \xc2\xb7" " check how the mix folds to mono \xc2\xb7" " monitoring only" },
    { "MONITOR.DIM", "DIM \xc2\xb7" " lower the monitor level \xc2\xb7" " not printed" },
    { "MONITOR.POL", "POL \xc2\xb7" " invert polarity for checking \xc2\xb7" " not printed" },
    { "MONITOR.SELECT", "Monitor \xc2\xb7" " choose what you hear \xc2\xb7" " not printed" },
    { "MONITOR.STEREO", "STEREO \xc2\xb7" " hear the normal stereo output" },
    { "MONITOR.SWAP", "SWAP \xc2\xb7" " left and right exchanged" },
    { "MONITOR.MONO", "MONO \xc2\xb7" " hear the mid (L+R) only" },
    { "MONITOR.SIDE", "SIDE \xc2\xb7" " hear the side (L\xe2\x88\x92" "R) only" },
    { "MONITOR.SIDEPM", "SIDE \xc2\xb1" " \xc2\xb7" " the side with its polarity on each speaker" },
    { "MONITOR.L", "L \xc2\xb7" " hear the left channel only" },
    { "MONITOR.LPM", "L \xc2\xb1" " \xc2\xb7" " the left channel with opposite polarity on the right" },
    { "MONITOR.R", "R \xc2\xb7" " hear the right channel only" },
    { "MONITOR.RPM", "R \xc2\xb1" " \xc2\xb7" " the right channel with opposite polarity on the left" },
    { "IMAGE.ALL", "ALL \xc2\xb7" " show every stereo view at once" },
    { "IMAGE.CURRENT", "CURRENT \xc2\xb7" " the stereo picture of the output" },
    { "IMAGE.ORIGINAL", "ORIGINAL \xc2\xb7" " the stereo picture of the input" },
    { "IMAGE.WING", "WING \xc2\xb7" " the width unit's wing, shown on the picture" },
    { "IMAGE.MONOFADE", "MONO FADE \xc2\xb7" " the range folded toward mono" },
    { "IMAGE.POSITION", "POSITION \xc2\xb7" " where each frequency sits between left and right" },
    { "IMAGE.TRAIL", "TRAIL \xc2\xb7" " how long the picture leaves a trace" },
    { "IMAGE.WIDTH", "WIDTH \xc2\xb7" " stereo width per frequency" },
    { "IMAGE.DLY", "DLY \xc2\xb7" " how long the width map lingers \xc2\xb7" " click to cycle" },
    { "IMAGE.ON", "ON \xc2\xb7" " switch this view on or off" },
    { "IMAGE.GONIO", "Goniometer \xc2\xb7" " the stereo signal as a vector picture" },
    { "IMAGE.TYPE", "TYPE \xc2\xb7" " dots or lines for the goniometer" },
    { "IMAGE.SPEED", "SPEED \xc2\xb7" " how fast the goniometer fades" },
    { "IMAGE.ZOOM", "ZOOM \xc2\xb7" " goniometer size: \xc2\xbd" ", \xc3\x97" "1, \xc3\x97" "2 or \xc3\x97" "4" },
    { "IMAGE.PERSIST", "PERSIST \xc2\xb7" " how long points stay on the goniometer" },
    { "IMAGE.CORR", "CORR \xc2\xb7" " +1 = mono-like, 0 = wide, below 0 = out of phase" },
    { "IMAGE.HANDLE", "Handle \xc2\xb7" " drag to set the width \xc2\xb7" " hold with SOLO on to hear it" },
};
} // namespace

// Hands out a view of the table, not a copy: the pointer and count refer to constant data that
// lasts as long as the program, so callers may keep the result and must not free it. The begin and
// end of TipRows let it be used directly in a range-based for loop.
TipRows getTipTable()
{
    // The count comes from the array itself, so adding or removing a row needs no second edit.
    // With three rows it would be 3, and end() would point just past the third.
    return { table, std::size (table) };
}

// Searches the rows from the top and compares whole strings, so "HEADER.ZOOM" does not stop at
// "HEADER.ZOOM_FS", nor the other way round. The table needs no sorting for this, but a second row
// with a key already in use would never be reached from here. The cost grows with the number of
// rows, and a key that is not found costs a full pass.
juce::String lookUpTip (const juce::String& key)
{
    // The keys are plain ASCII and compare directly, but the texts hold multi-byte characters such
    // as the middle dot (bytes c2 b7), so they must be read as UTF-8 to come out as single
    // characters. In a row, a hex escape takes in every hex digit that follows it. That is why
    // "\xc2\xb1" and "18 dB" are separate literals: joined, the 1 and the 8 would become part of
    // the escape.
    for (const auto& row : table)
        if (key == row.key)
            return juce::String::fromUTF8 (row.text);
    // An unknown key is an ordinary result, not an error: "comp.thresh" in lower case ends here,
    // and so does an empty key, since no row has one. The walk below takes the empty text as a
    // sign to go on looking.
    return {};
}

// Goes over the path twice: a first pass only looks for a TipProvider, and the second, in
// findTipTextAt, finds the text. The split keeps the costly position request out of the common
// case where tips come from properties and tooltips alone. The first pass checks types only, so a
// provider further up causes the request even when a nearer child then answers without it.
juce::String findTipTextForComponent (juce::Component* under, juce::Component* stop, const KeyToText& keyToText,
                                     const PointerPosition& pointer)
{
    // Asking for the pointer's position is a round trip to the display server, every editor
    // tick: it is asked only when a part under the pointer gives its tips by position.
    bool byPosition = false;
    // The same containment test as in findTipTextAt, so no position is asked for when that walk
    // would return an empty string anyway. The loop covers the same components as the walk,
    // leaving out stop, and ends at the first provider. For a label inside a provider inside stop,
    // the label leaves byPosition false, the provider sets it, and stop is not looked at.
    if (under != nullptr && stop != nullptr && (under == stop || stop->isParentOf (under)))
        for (auto* n = under; n != nullptr && n != stop && ! byPosition; n = n->getParentComponent())
            byPosition = dynamic_cast<const TipProvider*> (n) != nullptr;

    // Stays at (0, 0) when no provider is on the path. That value has no effect then, because the
    // walk reads the position only to ask a provider for its key. If another kind of component
    // ever reads it, the first pass must look for that kind too.
    juce::Point<float> position;
    // At most one request is made per call, however many providers lie on the path: they all get
    // the same point, each converted to its own coordinates later.
    if (byPosition)
    {
        position = pointer ? pointer() : juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        const float globalScale = juce::Desktop::getInstance().getGlobalScaleFactor();
        if (! juce::approximatelyEqual (globalScale, 1.0f))
            position /= globalScale;
    }
    // Called in every case, with or without a position, so the order in which tips are chosen
    // lives in one place. The null and containment checks are made there again because
    // findTipTextAt can also be called directly.
    return findTipTextAt (under, stop, keyToText, position);
}

// Each component is asked in a fixed order: the key for the painted spot, then its "tipKey"
// property, then its own tooltip. Only when all of these fail does its parent get a turn. For
// example, take a label without a tip inside a control whose property is "COMP.THRESH", with no
// function passed in: the label gives nothing, the control's key finds the THRESH row, and the
// panel around them is not asked. The caller must pass a real position if a provider may be on the
// path, as this function does not ask for one.
juce::String findTipTextAt (juce::Component* under, juce::Component* stop, const KeyToText& keyToText,
                            juce::Point<float> screenPosition)
{
    // Without the containment test, a component outside stop would send the walk up to its
    // top-level parent, and a tip from another part of the window could be shown. When under is
    // stop itself the test lets it through, but the loop then ends before its first round, so the
    // result is empty as well.
    if (under == nullptr || stop == nullptr || (under != stop && ! stop->isParentOf (under)))
        return {};

    // The end test comes before the body, so a key or tooltip set on stop itself is never used.
    for (auto* n = under; n != nullptr && n != stop; n = n->getParentComponent())
    {
        // Declared inside the loop so that each component starts with an empty key. A key that led
        // to no text at one level must not be tried again as if it belonged to the parent.
        juce::String key;
        // Providers are asked in their own coordinates, and a null source tells getLocalPoint that
        // the point is a screen position. Without scaling or transforms, a component whose corner
        // is at (200, 100) on screen gets (30, 10) for a pointer at (230, 110). The conversion is
        // made anew at each level because each component has its own origin.
        if (auto* provider = dynamic_cast<const TipProvider*> (n))
            key = provider->getTipKeyAt (n->getLocalPoint (nullptr, screenPosition));
        // The fallback for components that are no provider, and for providers that return no key
        // at this spot, so a provider can carry one general tip besides those of its painted
        // areas. A property that was never set reads as an empty string and adds nothing to the
        // component.
        if (key.isEmpty())
            key = n->getProperties()["tipKey"].toString();
        // An empty key skips the lookup, so a keyToText function is never called with one.
        if (key.isNotEmpty())
        {
            // A function passed in replaces the table rather than adding to it: when it returns an
            // empty text, the table is not tried afterwards. One that changes only some keys has
            // to call lookUpTip itself for the rest.
            const auto text = keyToText ? keyToText (key) : lookUpTip (key);
            // A key without a text does not end the search. The component's own tooltip is tried
            // next and then its parent, but when the key came from a provider, the "tipKey"
            // property of the same component is not tried.
            if (text.isNotEmpty())
                return text;
        }
        // TooltipClient is an interface apart from Component, so the cast gives null for
        // components that do not implement it. Its text is final and is returned as it is, without
        // passing through keyToText. Because it comes last, a component with both a working key
        // and a tooltip shows the keyed text.
        if (auto* client = dynamic_cast<juce::TooltipClient*> (n))
            if (const auto tooltip = client->getTooltip(); tooltip.isNotEmpty())
                return tooltip;
    }
    // Reached when no component below stop gave a text. The caller gets the same empty string as
    // from the check at the top and cannot tell the two cases apart.
    return {};
}
} // namespace sorbel::tips
