# One build of a preset's tree, as the host build runs it at every build (see
# sub-builds.cmake): the tree is configured with its preset if it has not been, then
# built; its own build decides what is stale, and reconfigures itself when a
# CMakeLists.txt changed.
# Usage: cmake -DPRESET=<preset> -DSOURCE_DIR=<source tree> -DBINARY_DIR=<its build tree>
#              -P build-preset.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} -S ${SOURCE_DIR} -B ${BINARY_DIR}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Configuring the ${PRESET} build in ${BINARY_DIR} failed (above)")
    endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "The ${PRESET} build in ${BINARY_DIR} failed (above)")
endif()
