# Run by the build (cmake -P): copies the JUCE module folders in TREES as they are and the JUCE
# files in FILES (paths below the modules folder) from MODULES into COPY, then applies each of
# PATCHES. JUCE's files have CRLF line ends; the
# copies get LF, so that the patches are plain text. A patch that names a file not copied, or
# that does not apply exactly, stops the build.

cmake_minimum_required(VERSION 3.22)

foreach(variable MODULES COPY TREES FILES PATCHES PATCH_PROGRAM)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "ApplyJucePatches.cmake: ${variable} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${COPY}")
foreach(tree IN LISTS TREES)
    file(COPY "${MODULES}/${tree}" DESTINATION "${COPY}")
endforeach()
foreach(path IN LISTS FILES)
    file(READ "${MODULES}/${path}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${COPY}/${path}" "${text}")
endforeach()

foreach(patch IN LISTS PATCHES)
    file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
    foreach(target IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*$" "\\1" path "${target}")
        if(NOT path IN_LIST FILES)
            message(FATAL_ERROR "${patch} changes ${path}, which is not among the copied JUCE files")
        endif()
    endforeach()

    execute_process(
        COMMAND "${PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch --reject-file=-
            -d "${COPY}" -i "${patch}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        file(REMOVE_RECURSE "${COPY}")
        message(FATAL_ERROR "${patch} does not apply to JUCE's files in ${MODULES}:\n${output}")
    endif()
endforeach()
