# The judgement both planted-file checks make of one case: run the check on the planted tree and
# add to the caller's `failures` when it refused what it must accept, or accepted (or refused
# without naming the planted file) what it must refuse. `what` tells the planted content.
function(judge_planted check_script tree planted expected what)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${tree}" -P "${check_script}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

    if(expected STREQUAL "refuse")
        if(result EQUAL 0 OR NOT output MATCHES "${planted}")
            set(failures "${failures}\n  not refused: ${planted} with ${what}" PARENT_SCOPE)
        endif()
    elseif(NOT result EQUAL 0)
        set(failures "${failures}\n  wrongly refused: ${planted} with ${what}:\n${output}" PARENT_SCOPE)
    endif()
endfunction()
