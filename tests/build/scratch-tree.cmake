# What the build checks share: a copy of the source tree as a clone has it, and steps run
# in it with their output kept in a log.

# copy_source_tree(<source tree> <destination>): everything but the build trees and git's
# files, into <destination>, made anew.
function(copy_source_tree source destination)
    file(REMOVE_RECURSE ${destination})
    file(MAKE_DIRECTORY ${destination})
    file(GLOB entries LIST_DIRECTORIES true ${source}/* ${source}/.*)
    foreach(entry IN LISTS entries)
        get_filename_component(name ${entry} NAME)
        if(NOT name MATCHES "^(build|\\.git|\\.|\\.\\.)$")
            file(COPY ${entry} DESTINATION ${destination})
        endif()
    endforeach()
endfunction()

# run_step(<log> <folder> <what> <command>...): runs the command in <folder>, its output
# appended to <log>; a failure stops the check with a message that names the log.
function(run_step log folder what)
    string(JOIN " " command ${ARGN})
    file(APPEND ${log} "\n== ${what}: ${command}\n")
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${folder}
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    file(APPEND ${log} "${output}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (status ${status}); its output is in ${log}")
    endif()
endfunction()
