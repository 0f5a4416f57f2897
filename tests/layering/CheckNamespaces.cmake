# Every type of SORBEL's sources is in namespace sorbel, and a nested namespace names one idea
# (sorbel::pid, sorbel::tips, sorbel::raster), never a layer of the tree (sorbel::ui, sorbel::dsp ...). Run with
#   cmake -DSOURCE_DIR=<tree>/source -P CheckNamespaces.cmake
# It walks each file's lines at column 0 (the house style writes namespace-scope declarations
# there, and closes namespace sorbel with "} // namespace sorbel") and fails, naming the file and
# line, on
#   - a class, struct, union or enum, or a namespace other than JUCE's, std's or the VST3 SDK's,
#     opened outside namespace sorbel;
#   - a namespace named after a layer (ui, analyser, editor, state, dsp, platform ...).
# Files whose name ends in "Body.h" are loop bodies included inside a namespace; they are skipped.

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "SOURCE_DIR must name the source folder (got '${SOURCE_DIR}')")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(layer_names "ui|analyser|editor|frames|panels|views|style|state|dsp|processor|platform|diagnostics|client")
set(type_line "^(template[ \t]*<.*>[ \t]*)?(class|struct|union|enum)[ \t]+")

file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(violations "")
set(scanned 0)

foreach(file IN LISTS files)
    if(file MATCHES "Body\\.h$")
        continue()
    endif()
    math(EXPR scanned "${scanned} + 1")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    file(STRINGS "${file}" lines)
    # where: outside (global scope), ours (in namespace sorbel), foreign (in juce/std/Steinberg)
    set(where outside)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^namespace[ \t]+sorbel::(${layer_names})([ \t{:]|$)")
            string(APPEND violations "\n  ${shown}:${number}: a namespace named after a layer: ${line}")
        endif()
        if(where STREQUAL "outside")
            if(line MATCHES "^namespace[ \t]+sorbel([ \t{:]|$)")
                set(where ours)
            elseif(line MATCHES "^namespace[ \t]+(juce|std|Steinberg)([ \t{:]|$)")
                if(NOT line MATCHES "}")
                    set(where foreign)
                endif()
            elseif(line MATCHES "^namespace([ \t{]|$)" AND NOT line MATCHES "^namespace[ \t]+[A-Za-z_0-9]+[ \t]*=")
                string(APPEND violations "\n  ${shown}:${number}: a namespace outside sorbel: ${line}")
            elseif(line MATCHES "${type_line}")
                string(APPEND violations "\n  ${shown}:${number}: a type outside namespace sorbel: ${line}")
            endif()
        elseif(where STREQUAL "foreign" AND line MATCHES "^}[ \t]*(//[ \t]*namespace.*)?$")
            set(where outside)
        elseif(where STREQUAL "ours" AND line MATCHES "^}[ \t]*//[ \t]*namespace[ \t]+sorbel")
            set(where outside)
        endif()
    endforeach()
endforeach()

if(scanned EQUAL 0)
    message(FATAL_ERROR "no source files found under ${SOURCE_DIR}: nothing was checked")
endif()

if(violations)
    message(FATAL_ERROR "Declarations outside the namespace rule:${violations}")
endif()

message(STATUS "the namespace rule holds in ${scanned} files")
