# SORBEL compiles three JUCE 7.0.5 modules from patched copies of the system's sources.
# - The VST3 client: it allocates on the audio thread in every processed block, it reads its
#   own trailer at the end of the host's state (the host's Bypass) without bounds checks, before
#   our state reader runs, and while no editor is attached its message thread polls with 1 ms
#   sleeps. It also runs the processor on scratch buffers copied from and back to the host's,
#   a buffer more to bring into the cache in every block; it now works in the host's output
#   buffers where their layout makes that give the same samples. None can be mended from the
#   processor.
# - juce_gui_basics: on Linux it forks gsettings and dconf (ChildProcess) to read the display
#   scale the first time a process builds its Desktop; in a plug-in that fork stalls the host's
#   audio thread at the first editor open. Each window made a new shared-memory image for its
#   first paint, whose first touch was part of every editor opening: a window now takes over the
#   image of one that closed. And its window cleared each region it repainted before painting it,
#   even under an opaque component that covers every pixel anyway. Each rectangle it put on the
#   window asked for a completion event where the last one's says that of all, and each
#   refresh looked for one completion more than it was waiting for (reads that found nothing).
# - juce_events: a thread taking the message manager's lock could return, let the lock go and
#   build the next one while the message thread was still signalling the first (a host thread
#   releasing the plug-in hung there). Its timer thread woke three or four times for each timer
#   callback where once is enough (every window's refresh is such a callback, 60 a second).
# JUCE stays a system install: the build copies the changed files (and, for juce_gui_basics, the
# module's folder, which its one source file includes relatively) into the build folder, applies
# cmake/patches/*.patch in name order (the build fails if one does not apply exactly) and points
# JUCE's targets at the copies; everything else is the system's. Whatever compiles JUCE's client
# or juce_gui_basics (the plug-in, the test host, the state fuzzer) compiles the patched copy and
# depends on SorbelPatchedJuce.

option(SORBEL_PATCH_VST3_CLIENT
    "Compile the VST3 client from the patched copy (OFF only to show what the host tests catch)" ON)
option(SORBEL_PATCH_GUI_BASICS
    "Compile juce_gui_basics from the patched copy (OFF only to show what the host tests catch)" ON)
option(SORBEL_PATCH_EVENTS
    "Compile juce_events from the patched copy (OFF only to show what the tests catch)" ON)

# Replaces `original` by `replacement` among the INTERFACE_SOURCES of JUCE's `target`.
function(sorbel_swap_juce_source target original replacement)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
        set(target ${aliased})
    endif()
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${original}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "JUCE's ${target} does not compile ${original}: "
            "this JUCE is not the 7.0.5 the patches in cmake/patches were made for")
    endif()
    list(REMOVE_AT sources ${position})
    list(INSERT sources ${position} "${replacement}")
    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

function(sorbel_patch_juce)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    add_custom_target(SorbelPatchedJuce)

    set(changed "")
    set(trees "")
    set(swaps "")
    if(SORBEL_PATCH_VST3_CLIENT)
        list(APPEND changed
            juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
            juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
            juce_audio_plugin_client/utility/juce_LinuxMessageThread.h
            juce_audio_processors/format_types/juce_VST3Common.h)
        list(APPEND swaps "juce_audio_plugin_client_VST3=juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    else()
        message(WARNING "SORBEL_PATCH_VST3_CLIENT is OFF: the VST3 client is JUCE's unpatched one")
    endif()
    if(SORBEL_PATCH_GUI_BASICS)
        list(APPEND changed
            juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp
            juce_gui_basics/native/juce_linux_Windowing.cpp)
        list(APPEND trees juce_gui_basics)
        list(APPEND swaps "juce::juce_gui_basics=juce_gui_basics/juce_gui_basics.cpp")
    else()
        message(WARNING "SORBEL_PATCH_GUI_BASICS is OFF: juce_gui_basics is JUCE's unpatched one")
    endif()
    if(SORBEL_PATCH_EVENTS)
        list(APPEND changed juce_events/messages/juce_MessageManager.cpp juce_events/timers/juce_Timer.cpp)
        list(APPEND trees juce_events)
        list(APPEND swaps "juce::juce_events=juce_events/juce_events.cpp")
    else()
        message(WARNING "SORBEL_PATCH_EVENTS is OFF: juce_events is JUCE's unpatched one")
    endif()
    if(NOT changed)
        return()
    endif()

    find_program(SORBEL_PATCH_PROGRAM patch REQUIRED)

    # The patches whose files are all among those copied (a switched-off module's are left out).
    file(GLOB all_patches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/patches/*.patch")
    list(SORT all_patches)
    set(patches "")
    foreach(patch IN LISTS all_patches)
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        set(wanted TRUE)
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*$" "\\1" path "${target}")
            if(NOT path IN_LIST changed)
                set(wanted FALSE)
            endif()
        endforeach()
        if(wanted)
            list(APPEND patches "${patch}")
        endif()
    endforeach()

    set(outputs "")
    set(inputs "")
    foreach(path IN LISTS changed)
        list(APPEND inputs "${modules}/${path}")
        list(APPEND outputs "${copy}/${path}")
    endforeach()
    foreach(swap IN LISTS swaps)
        string(REGEX REPLACE "=.*$" "" target "${swap}")
        string(REGEX REPLACE "^[^=]*=" "" path "${swap}")
        if(NOT "${copy}/${path}" IN_LIST outputs)
            list(APPEND outputs "${copy}/${path}")
        endif()
        sorbel_swap_juce_source(${target} "${modules}/${path}" "${copy}/${path}")
    endforeach()

    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND}
            "-DMODULES=${modules}" "-DCOPY=${copy}" "-DTREES=${trees}" "-DFILES=${changed}"
            "-DPATCHES=${patches}" "-DPATCH_PROGRAM=${SORBEL_PATCH_PROGRAM}"
            -P "${CMAKE_SOURCE_DIR}/cmake/ApplyJucePatches.cmake"
        DEPENDS ${patches} ${inputs} "${CMAKE_SOURCE_DIR}/cmake/ApplyJucePatches.cmake"
        COMMENT "Copying JUCE's VST3 client, juce_gui_basics and juce_events and applying cmake/patches"
        VERBATIM)
    set_property(TARGET SorbelPatchedJuce APPEND PROPERTY SOURCES ${outputs})
    set_source_files_properties(${outputs} PROPERTIES GENERATED TRUE)
endfunction()
