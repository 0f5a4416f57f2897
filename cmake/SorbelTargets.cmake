# Shared settings for SORBEL's targets.

# What Debian's JUCE 7.0.5 needs: it links neither FLAC/Vorbis nor curl nor a web view.
set(SORBEL_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# -Wno-psabi: vector steps written once over four and eight lanes are inlined into functions
# compiled for AVX; GCC's note that 256-bit values cross the baseline ABI there concerns only
# those internal inline steps, never an interface. Each such step is always inlined, at every
# optimisation level (docs/DEVELOPING.md), since the note no longer warns of one that is not.
set(SORBEL_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wfloat-conversion -Wunused
    -Woverloaded-virtual -Wcast-align -Wformat=2 -Wimplicit-fallthrough -Wno-psabi)

# Warnings apply to SORBEL's own files only: JUCE's module sources compile into the same
# targets and are not ours to keep clean.
function(sorbel_own_warnings files)
    set_source_files_properties(${files} PROPERTIES COMPILE_OPTIONS "${SORBEL_WARNING_FLAGS}")
endfunction()

# A target that uses a static library built with JUCE modules linked privately needs that
# library's include directories and definitions to compile JUCE's headers the same way.
function(sorbel_use_juce_of target library)
    target_include_directories(${target} SYSTEM PRIVATE
        $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE ${library})
endfunction()

# JUCE's headers are included as system headers so that our warnings speak of our code only.
function(sorbel_juce_headers_as_system)
    foreach(module IN LISTS ARGN)
        set(target juce::${module})
        get_target_property(aliased ${target} ALIASED_TARGET)
        if(aliased)
            set(target ${aliased})
        endif()
        get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
        if(dirs)
            set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dirs})
        endif()
    endforeach()
endfunction()
