# Lower layers never include upper ones. Run with
#   cmake -DSOURCE_DIR=<tree>/source -P CheckIncludeLayers.cmake
# It reads every #include of every file under SOURCE_DIR and fails, naming each offending file
# and include, when a folder includes a folder above it.
#
# The layers, bottom up:
#   platform, diagnostics  services over the OS and the process (the event log includes nothing
#                          of ours; the processor and the editor write to it)
#   dsp, state             the modules and the state documents; they may use the services
#   client                 the plug-in client's state trailer reader; it uses state/
#   processor              the conductor: owns modules and state, implements state's interfaces
#   ui                     the editor, on top of everything; inside it, bottom up:
#     ui/raster            the drawing engine: pixels into images, over platform/ and JUCE alone
#     ui/frames            frame clocks and the gauge threads: over ui/raster, ui/style and the
#                          event log
#     ui/style, ui/analyser, ui/panels, ui/views, ui/editor  the look-and-feel and the pieces
# Only what a folder must never reach is listed; siblings are not ruled. A rule names a folder of
# SOURCE_DIR or one inside it (ui/style): an include is refused when its path lies in it.

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "SOURCE_DIR must name the source folder (got '${SOURCE_DIR}')")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(forbidden_platform    processor ui)
set(forbidden_diagnostics processor ui)
set(forbidden_dsp         processor ui)
set(forbidden_state       processor ui)
set(forbidden_client      processor ui)
set(forbidden_processor   ui)
set(forbidden_ui/raster   processor state dsp client diagnostics
                          ui/style ui/frames ui/analyser ui/panels ui/views ui/editor)
set(forbidden_ui/frames   processor state dsp client ui/analyser ui/panels ui/views ui/editor)
set(ruled_folders platform diagnostics dsp state client processor ui/raster ui/frames)

# The path under SOURCE_DIR that an include names (empty outside it or at its root). A quoted
# include is looked up beside the including file first, as the compiler does, then from
# SOURCE_DIR (the include root); "../" is resolved either way, so "../processor/X.h" from state/
# counts as processor/X.h.
function(included_path out_var including_file include_path)
    get_filename_component(including_dir "${including_file}" DIRECTORY)
    get_filename_component(beside "${include_path}" ABSOLUTE BASE_DIR "${including_dir}")

    if(include_path MATCHES "^\\.\\.?/" OR EXISTS "${beside}")
        set(resolved "${beside}")
    else()
        get_filename_component(resolved "${include_path}" ABSOLUTE BASE_DIR "${SOURCE_DIR}")
    endif()

    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${resolved}")
    if(relative MATCHES "^\\.\\./" OR NOT relative MATCHES "/")
        set(${out_var} "" PARENT_SCOPE) # outside our tree (JUCE, the standard library) or at its root
    else()
        set(${out_var} "${relative}" PARENT_SCOPE)
    endif()
endfunction()

set(violations "")
set(scanned 0)

foreach(folder IN LISTS ruled_folders)
    file(GLOB_RECURSE files LIST_DIRECTORIES false
        "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.hpp"
        "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.inl")

    foreach(file IN LISTS files)
        math(EXPR scanned "${scanned} + 1")
        file(STRINGS "${file}" include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")

        foreach(line IN LISTS include_lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" include_path "${line}")
            included_path(included "${file}" "${include_path}")

            foreach(layer IN LISTS forbidden_${folder})
                string(LENGTH "${layer}/" prefix_length)
                string(SUBSTRING "${included}" 0 ${prefix_length} prefix)
                if(included AND prefix STREQUAL "${layer}/")
                    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
                    string(APPEND violations "\n  ${shown} includes \"${include_path}\": ${folder}/ may not include ${layer}/")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(scanned EQUAL 0)
    message(FATAL_ERROR "no source files found under ${SOURCE_DIR}: nothing was checked")
endif()

if(violations)
    message(FATAL_ERROR "A lower layer includes an upper one:${violations}")
endif()

message(STATUS "include layers hold in ${scanned} files")
