# SORBEL's VST3 module is compiled from a patched copy of the system's JUCE 7.0.5 VST3 client.
# Two faults of the client cannot be mended from the processor: it allocates on the audio thread
# in every processed block, and it reads its own trailer at the end of the host's state (the
# host's Bypass) without bounds checks, before our state reader runs. JUCE stays a system
# install: the build copies the client's source files into the build folder, applies
# cmake/patches/*.patch in name order (the build fails if one does not apply exactly) and points
# JUCE's VST3 client target at the copy; everything else the client includes is the system's.
# Whatever links juce::juce_audio_plugin_client_VST3 (the plug-in, the state fuzzer) compiles the
# patched client.

option(SORBEL_PATCH_VST3_CLIENT
    "Compile the VST3 client from the patched copy (OFF only to show what the host tests catch)" ON)

function(sorbel_patch_vst3_client)
    set(client_target juce_audio_plugin_client_VST3)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")

    get_target_property(sources ${client_target} INTERFACE_SOURCES)
    if(NOT original IN_LIST sources)
        message(FATAL_ERROR "JUCE's VST3 client target does not compile ${original}: "
            "this JUCE is not the 7.0.5 the patches in cmake/patches were made for")
    endif()

    add_custom_target(SorbelVst3Client)
    if(NOT SORBEL_PATCH_VST3_CLIENT)
        message(WARNING "SORBEL_PATCH_VST3_CLIENT is OFF: the VST3 client is JUCE's unpatched one")
        return()
    endif()

    find_program(SORBEL_PATCH_PROGRAM patch REQUIRED)

    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    file(GLOB patches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/patches/*.patch")
    list(SORT patches)
    set(changed
        juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
        juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
        juce_audio_processors/format_types/juce_VST3Common.h)
    list(TRANSFORM changed PREPEND "${modules}/" OUTPUT_VARIABLE inputs)
    list(TRANSFORM changed PREPEND "${copy}/" OUTPUT_VARIABLE outputs)

    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND}
            "-DMODULES=${modules}" "-DCOPY=${copy}" "-DFILES=${changed}" "-DPATCHES=${patches}"
            "-DPATCH_PROGRAM=${SORBEL_PATCH_PROGRAM}"
            -P "${CMAKE_SOURCE_DIR}/cmake/ApplyJucePatches.cmake"
        DEPENDS ${patches} ${inputs} "${CMAKE_SOURCE_DIR}/cmake/ApplyJucePatches.cmake"
        COMMENT "Copying JUCE's VST3 client and applying cmake/patches"
        VERBATIM)
    set_property(TARGET SorbelVst3Client APPEND PROPERTY SOURCES ${outputs})
    set_source_files_properties(${outputs} PROPERTIES GENERATED TRUE)

    list(FIND sources "${original}" position)
    list(REMOVE_AT sources ${position})
    list(INSERT sources ${position} "${copy}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    set_target_properties(${client_target} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
