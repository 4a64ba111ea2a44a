# libscribix.so: exactly the four native methods exported, four functions at four
# addresses; the six Wintab functions and GetDesktopWindow undefined, to be found in
# libscribix-wintab32.so and libscribix-user32.so at load time, in its own folder first.
# Usage: cmake -DLIBRARY=path/libscribix.so -P check-so.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/elf-symbols.cmake)

elf_exports(${LIBRARY} exports)
set(expected Java_brelo_tablet_Scribix_closeTablet Java_brelo_tablet_Scribix_initializeTablet
             Java_brelo_tablet_Scribix_readPacket Java_brelo_tablet_Scribix_tabletAvailable)
if(NOT exports STREQUAL expected)
    message(FATAL_ERROR "exports are\n  ${exports}\nexpected\n  ${expected}")
endif()

# Four functions behind the four names: a name made an alias of another export's function
# would share its address.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY} OUTPUT_VARIABLE defined)
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(addresses)
foreach(line IN LISTS lines)
    if(line MATCHES "^Java_brelo_tablet_Scribix_[A-Za-z]+ T ([0-9a-f]+)")
        list(APPEND addresses ${CMAKE_MATCH_1})
    endif()
endforeach()
set(distinctAddresses ${addresses})
list(REMOVE_DUPLICATES distinctAddresses)
list(LENGTH distinctAddresses count)
if(NOT count EQUAL 4)
    message(FATAL_ERROR "the four exports are not four functions at four addresses:\n${defined}")
endif()

execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${LIBRARY}
    OUTPUT_VARIABLE undefined)
foreach(symbol WTInfoA WTOpenA WTClose WTPacketsGet WTGetA WTQueueSizeGet GetDesktopWindow)
    if(NOT undefined MATCHES "(^|\n)${symbol} U")
        message(FATAL_ERROR "${symbol} is not an undefined symbol of ${LIBRARY}")
    endif()
endforeach()

elf_needed(${LIBRARY} needed)
foreach(library libscribix-wintab32.so libscribix-user32.so)
    if(NOT library IN_LIST needed)
        message(FATAL_ERROR "${LIBRARY} does not name ${library} as needed")
    endif()
endforeach()
# The driver beside it, before anything in LD_LIBRARY_PATH: $ORIGIN as the DT_RPATH, which
# the dynamic loader searches first, and no DT_RUNPATH, which it would search after.
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(RPATH\\)[^\n]*Library rpath: \\[\\$ORIGIN\\]")
    message(FATAL_ERROR "${LIBRARY} has no DT_RPATH of $ORIGIN:\n${dynamic}")
endif()
if(dynamic MATCHES "\\(RUNPATH\\)")
    message(FATAL_ERROR "${LIBRARY} has a DT_RUNPATH, which LD_LIBRARY_PATH would come before:\n${dynamic}")
endif()
message(STATUS "libscribix.so: four exports; Wintab and USER32 bound at load time, from beside it")
