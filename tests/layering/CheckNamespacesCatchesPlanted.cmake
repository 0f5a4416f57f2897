# The namespace check must catch what it is for: each case plants one file into an empty tree and
# runs the check on it. Run with
#   cmake -DCHECK_SCRIPT=<CheckNamespaces.cmake> -DWORK_DIR=<scratch folder> -P CheckNamespacesCatchesPlanted.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT CHECK_SCRIPT OR NOT WORK_DIR)
    message(FATAL_ERROR "CHECK_SCRIPT and WORK_DIR must be given")
endif()

# planted file | its lines (\n between, @ for a semicolon) | whether the check must refuse it
set(cases
    "dsp/eq/Planted.h|class Planted\n{\n}@|refuse"
    "ui/editor/Planted.cpp|struct Planted final : public juce::Component\n{\n}@|refuse"
    "state/Planted.h|enum class Planted\n{\n    one\n}@|refuse"
    "state/Planted.cpp|namespace\n{\nint helper() { return 1@ }\n} // namespace|refuse"
    "state/Planted.h|namespace keys\n{\n}|refuse"
    "ui/style/Planted.h|namespace sorbel::ui\n{\nclass Planted@\n} // namespace sorbel::ui|refuse"
    "dsp/eq/Planted.h|namespace sorbel::dsp\n{\n} // namespace sorbel::dsp|refuse"
    "dsp/eq/Planted.h|namespace sorbel\n{\nclass A\n{\n}@\n} // namespace sorbel\n\nclass Planted\n{\n}@|refuse"
    "dsp/eq/Planted.h|namespace sorbel\n{\nclass Planted\n{\n}@\n}\nvoid f()@|accept"
    "dsp/eq/Planted.h|namespace sorbel\n{\nclass Planted\n{\n}@\n\nvoid f()\n{\n}\nstruct Other\n{\n}@\n} // namespace sorbel|accept"
    "ui/raster/Planted.h|namespace sorbel::raster::spans\n{\nstruct Planted\n{\n}@\n} // namespace sorbel::raster::spans|accept"
    "dsp/fft/Planted.cpp|namespace juce::dsp\n{\nstruct Engine\n{\n}@\n} // namespace juce::dsp|accept"
    "processor/Planted.h|namespace juce { class AudioProcessor@ }\nnamespace sorbel\n{\nclass Planted@\n} // namespace sorbel|accept"
    "dsp/eq/Planted.cpp|namespace ids = sorbel::pid@|accept"
    "dsp/eq/PlantedBody.h|struct Lanes\n{\n}@|accept")

include("${CMAKE_CURRENT_LIST_DIR}/JudgePlanted.cmake")

set(failures "")
set(index 0)

foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 planted)
    list(GET fields 1 text)
    list(GET fields 2 expected)
    string(REPLACE "\\n" "\n" text "${text}")
    string(REPLACE "@" ";" text "${text}")

    math(EXPR index "${index} + 1")
    set(tree "${WORK_DIR}/case${index}/source")
    file(REMOVE_RECURSE "${WORK_DIR}/case${index}")
    file(WRITE "${tree}/${planted}" "${text}\n")
    # A file that keeps the rule, so that a skipped plant still leaves something to check.
    file(WRITE "${tree}/processor/Kept.h" "namespace sorbel\n{\nclass Kept;\n} // namespace sorbel\n")

    judge_planted("${CHECK_SCRIPT}" "${tree}" "${planted}" "${expected}" "these lines:\n${text}")
endforeach()

if(NOT KEEP_WORK_DIR)
    file(REMOVE_RECURSE "${WORK_DIR}")
endif()

if(failures)
    message(FATAL_ERROR "The namespace check misjudged planted files:${failures}")
endif()

message(STATUS "the namespace check judged ${index} planted files rightly")
