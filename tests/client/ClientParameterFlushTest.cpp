// The VST3 client's outgoing parameter flush (CachedParamValues in the patched juce_VST3Common.h,
// the copy the client compiles): at the end of a block it hands the host every parameter set with
// `set` since the last flush, each once, in index order, with the last value written. It walks
// flag words by their set bits, so the cases sit where such a walk goes wrong: word edges, the
// last, partly used word, every bit at once, and values written again before the flush. The
// expectation comes from a plain model in this file (a value per index, a set of flagged indices).

#include <juce_audio_processors/juce_audio_processors.h>

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <juce_audio_processors/utilities/juce_FlagCache.h>

// The build puts the client's copy of this header (the patched one, or the system's when the client
// is built unpatched) first on this file's include path. Its static helpers are unused here.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wunused-function", "-Wshadow", "-Wfloat-conversion", "-Wnon-virtual-dtor")
#include "juce_VST3Common.h"
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Nothing of SORBEL's own is used here: the code under test is JUCE's client (namespace juce).

namespace
{
// SORBEL's 199 parameters and the client's Bypass: seven flag words, the last one holding 8 bits.
constexpr int parameterCount = 200;

struct Write
{
    bool notifies; // `set` (true) or `setWithoutNotifying` (false)
    int index;
    float value;
};

struct FlushCase
{
    std::string name;
    std::vector<Write> writes;
};

using Reported = std::vector<std::pair<int, float>>;

// What a flush must report after `writes`: each index written with `set`, ascending, once, with the
// last value written to it by either call.
Reported modelFlush (const std::vector<Write>& writes)
{
    std::map<int, float> values;
    std::set<int> flagged;
    for (const auto& write : writes)
    {
        values[write.index] = write.value;
        if (write.notifies)
            flagged.insert (write.index);
    }

    Reported expected;
    for (const int index : flagged)
        expected.emplace_back (index, values.at (index));
    return expected;
}

std::vector<Write> setEach (const std::vector<int>& indices)
{
    std::vector<Write> writes;
    for (const int index : indices)
        writes.push_back ({ true, index, 0.001f * static_cast<float> (index + 1) });
    return writes;
}

std::vector<Write> setAll()
{
    std::vector<int> indices;
    for (int index = parameterCount - 1; index >= 0; --index) // written backwards: order comes from the flush
        indices.push_back (index);
    return setEach (indices);
}

std::vector<FlushCase> flushCases()
{
    return {
        { "nothing set", {} },
        { "only setWithoutNotifying", { { false, 3, 0.5f }, { false, 199, 0.25f } } },
        { "lowest bit of the first word", setEach ({ 0 }) },
        { "inside the first word", setEach ({ 5 }) },
        { "a middle word", setEach ({ 100 }) },
        { "first bit of the last word", setEach ({ 192 }) },
        { "the last parameter", setEach ({ 199 }) },
        { "both ends of the last word", setEach ({ 199, 192 }) },
        { "bits 31 and 32 across a word edge", setEach ({ 32, 31 }) },
        { "top bit of each full word", setEach ({ 31, 63, 95, 127, 159, 191 }) },
        { "every parameter", setAll() },
        { "set twice before one flush", { { true, 40, 0.25f }, { true, 40, 0.75f } } },
        { "set, then written again without notifying",
          { { true, 10, 0.1f }, { false, 10, 0.9f }, { false, 11, 0.3f }, { true, 12, 0.4f } } },
        { "written without notifying, then set", { { false, 64, 0.2f }, { true, 64, 0.6f } } },
    };
}

Reported flush (juce::CachedParamValues& cache)
{
    Reported reported;
    cache.ifSet ([&] (Steinberg::int32 index, float value) { reported.emplace_back (static_cast<int> (index), value); });
    return reported;
}
} // namespace

TEST (ClientParameterFlush, ReportsEachParameterSetSinceTheLastFlushOnceInIndexOrderWithItsLastValue)
{
    std::vector<Steinberg::Vst::ParamID> ids;
    for (int index = 0; index < parameterCount; ++index)
        ids.push_back (static_cast<Steinberg::Vst::ParamID> (1000 + index));

    for (const auto& flushCase : flushCases())
    {
        SCOPED_TRACE (flushCase.name);
        juce::CachedParamValues cache (ids);
        ASSERT_EQ (cache.size(), static_cast<size_t> (parameterCount));

        for (const auto& write : flushCase.writes)
        {
            if (write.notifies)
                cache.set (write.index, write.value);
            else
                cache.setWithoutNotifying (write.index, write.value);
        }

        EXPECT_EQ (flush (cache), modelFlush (flushCase.writes));
        EXPECT_TRUE (flush (cache).empty()) << "a second flush reported parameters again";
    }
}
