# The include-layer check must catch what it is for: each case plants one file with one include
# into an empty tree and runs the check on it. Run with
#   cmake -DCHECK_SCRIPT=<CheckIncludeLayers.cmake> -DWORK_DIR=<scratch folder> -P CheckIncludeLayersCatchesPlanted.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT CHECK_SCRIPT OR NOT WORK_DIR)
    message(FATAL_ERROR "CHECK_SCRIPT and WORK_DIR must be given")
endif()

# planted file | include line | whether the check must refuse it
set(cases
    "state/Planted.cpp|#include \"processor/MasteringChainProcessor.h\"|refuse"
    "state/Planted.h|#include \"ui/editor/MasteringChainEditor.h\"|refuse"
    "state/Planted.cpp|#include \"../processor/ParameterIds.h\"|refuse"
    "dsp/eq/Planted.cpp|#include \"processor/ParameterIds.h\"|refuse"
    "dsp/eq/Planted.h|#include <ui/style/ThemeColours.h>|refuse"
    "platform/Planted.cpp|  #  include \"processor/MasteringChainProcessor.h\"|refuse"
    "diagnostics/Planted.cpp|#include \"ui/editor/MasteringChainEditor.h\"|refuse"
    "client/Planted.cpp|#include \"processor/MasteringChainProcessor.h\"|refuse"
    "processor/Planted.cpp|#include \"ui/style/ThemeColours.h\"|refuse"
    "processor/Planted.cpp|#include \"state/StateDocument.h\"|accept"
    "ui/editor/Planted.cpp|#include \"processor/MasteringChainProcessor.h\"|accept"
    "state/Planted.cpp|#include \"platform/Folders.h\"|accept"
    "state/Planted.cpp|// #include \"processor/ParameterIds.h\"|accept"
    "dsp/eq/Planted.cpp|#include <juce_core/juce_core.h>|accept"
    "ui/raster/Planted.cpp|#include \"ui/style/ThemeColours.h\"|refuse"
    "ui/raster/Planted.h|#include \"ui/views/ImageAnalysis.h\"|refuse"
    "ui/raster/Planted.cpp|#include \"../frames/FrameClock.h\"|refuse"
    "ui/raster/Planted.cpp|#include \"ui/editor/MasteringChainEditor.h\"|refuse"
    "ui/raster/Planted.cpp|#include \"processor/MasteringChainProcessor.h\"|refuse"
    "ui/raster/Planted.cpp|#include \"ui/raster/PixelRows.h\"|accept"
    "ui/raster/Planted.cpp|#include \"platform/CpuFeatures.h\"|accept"
    "ui/frames/Planted.cpp|#include \"ui/analyser/FFTMeterComponent.h\"|refuse"
    "ui/frames/Planted.cpp|#include \"ui/editor/MasteringChainEditor.h\"|refuse"
    "ui/frames/Planted.cpp|#include \"ui/raster/OffThreadGraphics.h\"|accept"
    "ui/frames/Planted.cpp|#include \"ui/style/ThemeColours.h\"|accept"
    "ui/raster/Planted.cpp|#include \"ui/styles/Planted.h\"|accept")

include("${CMAKE_CURRENT_LIST_DIR}/JudgePlanted.cmake")

set(failures "")
set(index 0)

foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 planted)
    list(GET fields 1 include_line)
    list(GET fields 2 expected)

    math(EXPR index "${index} + 1")
    set(tree "${WORK_DIR}/case${index}/source")
    file(REMOVE_RECURSE "${WORK_DIR}/case${index}")
    file(WRITE "${tree}/${planted}" "${include_line}\n")
    # What the planted includes name, so that the path is the only thing that differs.
    file(WRITE "${tree}/processor/MasteringChainProcessor.h" "")
    file(WRITE "${tree}/processor/ParameterIds.h" "")
    file(WRITE "${tree}/ui/editor/MasteringChainEditor.h" "")

    judge_planted("${CHECK_SCRIPT}" "${tree}" "${planted}" "${expected}" "'${include_line}'")
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")

if(failures)
    message(FATAL_ERROR "The include-layer check misjudged planted includes:${failures}")
endif()

message(STATUS "the include-layer check judged ${index} planted includes rightly")
