# The builds the host packs and tests, driven from the host build: win32 and win64 (the
# jars hold their DLLs; the Wine, real-Wintab and ABI tests run and read what they build)
# and fuzz (CTest runs its fuzzers for a bounded number of inputs). Each is
# its own preset's build tree, so `cmake --build --preset win32` and the host build the
# same one. Every host build runs each tree's own build, which decides what is stale, and
# whatever the host takes from a tree is a byproduct of that step: the jar and the tests
# always have what the sources make now.
#
# A build whose compiler is missing is skipped with a warning that says what goes without
# it, and the tests that need it are not registered; with SCRIBIX_REQUIRE_ALL_BUILDS
# (scripts/test sets it) that is an error instead. For the rest of the host build:
#   SCRIBIX_WINDOWS_BUILDS       the Windows builds made: win32, win64, both or neither
#   SCRIBIX_FUZZ_BUILD           ON when the fuzz build is made
#   SCRIBIX_<PRESET>_BUILD_DIR   each one's build tree
#   SCRIBIX_<PRESET>_OBJDUMP     the objdump of each Windows target, which reads its DLLs
option(SCRIBIX_REQUIRE_ALL_BUILDS "Fail when a Windows build or the fuzz build cannot be made" OFF)

# scribix_sub_build(<preset> <file the host takes from it>...)
function(scribix_sub_build preset)
    string(TOUPPER ${preset} upper)
    set(buildDir ${SCRIBIX_${upper}_BUILD_DIR})
    list(TRANSFORM ARGN PREPEND ${buildDir}/ OUTPUT_VARIABLE byproducts)
    # In the console pool the sub-builds run one at a time, their output shown as it
    # comes; each already uses every core.
    add_custom_target(${preset}_build ALL
        COMMAND ${CMAKE_COMMAND} -DPRESET=${preset} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                -DBINARY_DIR=${buildDir} -P ${CMAKE_SOURCE_DIR}/cmake/build-preset.cmake
        BYPRODUCTS ${byproducts}
        USES_TERMINAL
        COMMENT "The ${preset} build, in ${buildDir}"
        VERBATIM)
endfunction()

# scribix_skip_build(<preset> <why> <what goes without it>...)
function(scribix_skip_build preset why)
    string(JOIN "" without ${ARGN})
    if(SCRIBIX_REQUIRE_ALL_BUILDS)
        message(FATAL_ERROR "The ${preset} build cannot be made: ${why}. "
                            "SCRIBIX_REQUIRE_ALL_BUILDS is ON, so that is an error.")
    endif()
    message(WARNING "The ${preset} build cannot be made, so it is skipped: ${why}. "
                    "Without it there is ${without}.")
endfunction()

# The program that the preset's toolchain file names in `variable` (CMAKE_CXX_COMPILER,
# CMAKE_OBJDUMP). Included here, the file sets its variables in this function only.
function(scribix_toolchain_program preset variable resultVariable)
    include(${CMAKE_SOURCE_DIR}/cmake/toolchain-${preset}.cmake)
    set(${resultVariable} ${${variable}} PARENT_SCOPE)
endfunction()

set(SCRIBIX_WINDOWS_BUILDS)
foreach(preset win32 win64)
    string(TOUPPER ${preset} upper)
    set(SCRIBIX_${upper}_BUILD_DIR ${CMAKE_BINARY_DIR}/${preset} CACHE PATH
        "The ${preset} build tree, which the host build drives")
    set(missing)
    foreach(program CXX_COMPILER OBJDUMP)
        scribix_toolchain_program(${preset} CMAKE_${program} name)
        find_program(SCRIBIX_${upper}_${program} ${name})
        if(NOT SCRIBIX_${upper}_${program})
            list(APPEND missing ${name})
        endif()
    endforeach()
    if(missing)
        list(JOIN missing " and " missing)
        scribix_skip_build(${preset}
            "${missing} not found (scripts/install-deps all installs mingw-w64)"
            "no ${preset} scribix.dll in scribix.jar, scribix-simulated.jar and the Maven "
            "release (build/host/maven), the tests wine.${preset}.*, real-wintab.${preset}, "
            "abi.${preset}.* and build.* are not registered, and jvm.junit skips its cases "
            "that need the DLL")
        continue()
    endif()
    list(APPEND SCRIBIX_WINDOWS_BUILDS ${preset})
    scribix_sub_build(${preset} scribix.dll scribix.map WINTAB32.dll scribix_wine_tests.exe
        scribix_load_check.exe scribix_heap_tests.exe real_wintab_host.exe)
endforeach()

# The fuzz build needs clang with libFuzzer and the sanitizer runtimes: linking a fuzz
# target tells (once it has succeeded, it is not tried again).
set(SCRIBIX_FUZZ_BUILD_DIR ${CMAKE_BINARY_DIR}/fuzz CACHE PATH
    "The fuzz build tree, which the host build drives")
find_program(SCRIBIX_FUZZ_COMPILER clang++)
if(SCRIBIX_FUZZ_COMPILER AND NOT SCRIBIX_FUZZ_LINKS)
    set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/libfuzzer-probe)
    file(WRITE ${probe}.cpp
        "#include <cstddef>\n#include <cstdint>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(
        COMMAND ${SCRIBIX_FUZZ_COMPILER} ${SCRIBIX_FUZZ_FLAGS} ${probe}.cpp -o ${probe}
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
        set(SCRIBIX_FUZZ_LINKS ON CACHE INTERNAL "clang++ links a libFuzzer target")
    endif()
endif()
if(SCRIBIX_FUZZ_COMPILER AND SCRIBIX_FUZZ_LINKS)
    set(SCRIBIX_FUZZ_BUILD ON)
    scribix_sub_build(fuzz scribix_reader_fuzzer scribix_xinput_fuzzer)
else()
    set(SCRIBIX_FUZZ_BUILD OFF)
    scribix_skip_build(fuzz
        "clang++ is not found, or it cannot link a libFuzzer target (scripts/install-deps fuzz installs what it needs)"
        "no fuzzer, and the tests fuzz.* are not registered")
endif()
