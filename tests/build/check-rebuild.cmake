# An edit to tablet/ or bridge/ reaches both scribix.dll and scribix.jar through the host
# build alone. In a scratch copy of the source tree: configure the host preset, build the
# jar through it (which drives the win32 and win64 builds), then for each of
# tablet/reader.cpp and bridge/exports.cpp add a string of its own and build the jar again
# through the host. After each build, both DLLs must hold every string added so far, and
# the jar must carry exactly those DLLs, with their digests in files.sha256.
# Usage: cmake -DSOURCE_DIR=<source tree> -DSCRATCH=<scratch folder> -P check-rebuild.cmake
cmake_minimum_required(VERSION 3.25)

set(log ${SCRATCH}/build.log)
function(fail text)
    message(FATAL_ERROR "${text}\nThe scratch tree is ${SCRATCH}; the builds' output is in ${log}")
endfunction()

# run(<what> <command>...): in the scratch tree, output to the log.
function(run what)
    string(JOIN " " command ${ARGN})
    file(APPEND ${log} "\n== ${what}: ${command}\n")
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SCRATCH}/source
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    file(APPEND ${log} "${output}")
    if(NOT status EQUAL 0)
        fail("${what} failed (status ${status})")
    endif()
endfunction()

# The source tree as a clone has it: everything but the build trees and git's own files.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/source)
file(GLOB entries LIST_DIRECTORIES true ${SOURCE_DIR}/* ${SOURCE_DIR}/.*)
foreach(entry IN LISTS entries)
    get_filename_component(name ${entry} NAME)
    if(NOT name MATCHES "^(build|\\.git|\\.|\\.\\.)$")
        file(COPY ${entry} DESTINATION ${SCRATCH}/source)
    endif()
endforeach()

set(dlls build/win32/scribix.dll build/win64/scribix.dll)
set(jarFolders win32-x86 win32-x86-64)
set(jar ${SCRATCH}/source/build/host/scribix.jar)

# check_dlls_and_jar(<when> <string>...): both DLLs hold each string, and the jar carries
# them as they are, their digests listed.
function(check_dlls_and_jar when)
    set(unpacked ${SCRATCH}/jar)
    file(REMOVE_RECURSE ${unpacked})
    file(ARCHIVE_EXTRACT INPUT ${jar} DESTINATION ${unpacked} PATTERNS brelo/tablet/native)
    file(READ ${unpacked}/brelo/tablet/native/files.sha256 listed)
    foreach(dll folder IN ZIP_LISTS dlls jarFolders)
        set(built ${SCRATCH}/source/${dll})
        foreach(string IN LISTS ARGN)
            file(STRINGS ${built} found REGEX "${string}")
            if(NOT found)
                fail("${when}: ${dll} does not hold '${string}', so the edit did not reach it")
            endif()
        endforeach()
        file(SHA256 ${built} digest)
        file(SHA256 ${unpacked}/brelo/tablet/native/${folder}/scribix.dll carried)
        if(NOT carried STREQUAL digest)
            fail("${when}: scribix.jar carries another ${folder}/scribix.dll than ${dll}")
        endif()
        if(NOT listed MATCHES "${digest}  ${folder}/scribix.dll\n")
            fail("${when}: files.sha256 of scribix.jar does not list ${dll} (${digest}):\n${listed}")
        endif()
    endforeach()
endfunction()

run("configuring the host preset" ${CMAKE_COMMAND} --preset host)
run("building the jar through the host" ${CMAKE_COMMAND} --build --preset host --target scribix_windows_jar)
check_dlls_and_jar("after the first build")

set(added)
foreach(source tablet/reader.cpp bridge/exports.cpp)
    string(RANDOM LENGTH 12 ALPHABET 0123456789abcdef nonce)
    set(string "scribix-rebuild-${nonce}")
    string(MAKE_C_IDENTIFIER "rebuildMark ${source}" variable)
    # External linkage, so the string stays in the DLL although nothing reads it.
    file(APPEND ${SCRATCH}/source/${source} "\nextern const char ${variable}[] = \"${string}\";\n")
    list(APPEND added ${string})
    run("building the jar through the host after editing ${source}"
        ${CMAKE_COMMAND} --build --preset host --target scribix_windows_jar)
    check_dlls_and_jar("after editing ${source}" ${added})
endforeach()

message(STATUS "Edits to tablet/ and bridge/ reached both DLLs and scribix.jar through the host build")
file(REMOVE_RECURSE ${SCRATCH})
