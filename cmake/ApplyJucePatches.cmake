# Run by the build (cmake -P): copies JUCE's VST3 client module and the one header of
# juce_audio_processors the patches change from MODULES into COPY, then applies each of PATCHES.
# JUCE's files have CRLF line ends; the files a patch names are turned to LF first, so that the
# patches are plain text. Any patch that does not apply exactly stops the build.

foreach(variable MODULES COPY PATCHES PATCH_PROGRAM)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "ApplyJucePatches.cmake: ${variable} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${COPY}")
file(COPY "${MODULES}/juce_audio_plugin_client" DESTINATION "${COPY}")
file(COPY "${MODULES}/juce_audio_processors/format_types/juce_VST3Common.h"
     DESTINATION "${COPY}/juce_audio_processors/format_types")

foreach(patch IN LISTS PATCHES)
    file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
    foreach(target IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*$" "\\1" path "${target}")
        if(NOT EXISTS "${COPY}/${path}")
            message(FATAL_ERROR "${patch} changes ${path}, which is not in the copied JUCE files")
        endif()
        file(READ "${COPY}/${path}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${COPY}/${path}" "${text}")
    endforeach()

    execute_process(
        COMMAND "${PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch
            -d "${COPY}" -i "${patch}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        file(REMOVE_RECURSE "${COPY}")
        message(FATAL_ERROR "${patch} does not apply to JUCE's files in ${MODULES}:\n${output}")
    endif()
endforeach()
