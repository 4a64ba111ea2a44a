# Runs tools/MakeSessions.java into OUTPUT_DIR and compares what it writes with
# SOURCE_DIR/sessions byte for byte: the same files, nothing missing, nothing extra.
file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(
    COMMAND ${JAVA} tools/MakeSessions.java ${OUTPUT_DIR}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "tools/MakeSessions.java failed: ${result}")
endif()

file(GLOB committed RELATIVE ${SOURCE_DIR}/sessions ${SOURCE_DIR}/sessions/*.session)
file(GLOB generated RELATIVE ${OUTPUT_DIR} ${OUTPUT_DIR}/*)
list(SORT committed)
list(SORT generated)
if(NOT committed STREQUAL generated)
    message(FATAL_ERROR "sessions/ holds [${committed}], the program writes [${generated}]")
endif()
if(committed STREQUAL "")
    message(FATAL_ERROR "no sessions written")
endif()
foreach(name IN LISTS committed)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/sessions/${name} ${OUTPUT_DIR}/${name}
        RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "sessions/${name} differs from what tools/MakeSessions.java writes; "
                            "run: java tools/MakeSessions.java sessions/")
    endif()
endforeach()
message(STATUS "sessions/ is what tools/MakeSessions.java writes: ${committed}")
