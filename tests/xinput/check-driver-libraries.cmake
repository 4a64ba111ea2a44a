# The X Input driver's libraries: libscribix-wintab32.so exports exactly the six Wintab functions
# and libscribix-user32.so exactly GetDesktopWindow; neither needs more at run time than libc,
# libm and libxcb.so.1 (no C++ runtime, no libgcc_s, and libxcb-xinput linked in).
# Usage: cmake -DWINTAB32=path/libscribix-wintab32.so -DUSER32=path/libscribix-user32.so -P check-driver-libraries.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../abi/elf-symbols.cmake)

function(check_library library expectedExports allowedNeeded)
    elf_exports(${library} exports)
    if(NOT exports STREQUAL expectedExports)
        message(FATAL_ERROR "${library} exports\n  ${exports}\nexpected\n  ${expectedExports}")
    endif()
    elf_needed(${library} needed)
    foreach(name IN LISTS needed)
        if(NOT name IN_LIST allowedNeeded)
            message(FATAL_ERROR "${library} needs ${name}; only ${allowedNeeded} are allowed")
        endif()
    endforeach()
    message(STATUS "${library}: exports ${exports}; needs ${needed}")
endfunction()

check_library(${WINTAB32} "WTClose;WTGetA;WTInfoA;WTOpenA;WTPacketsGet;WTQueueSizeGet"
              "libxcb.so.1;libm.so.6;libc.so.6")
check_library(${USER32} "GetDesktopWindow" "libc.so.6")
