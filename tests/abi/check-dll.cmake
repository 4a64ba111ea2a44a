# scribix.dll: exactly the four decorated exports; WINTAB32.dll imported by ordinal only
# (20, 21, 22, 23, 61, 84); GetDesktopWindow from USER32.dll; no DLL besides KERNEL32,
# the C runtime, USER32 and WINTAB32.
# Usage: cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL=path/scribix.dll -P check-dll.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${DLL}")
    message(FATAL_ERROR "${DLL} does not exist: build the win32 preset first")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REGEX MATCHALL "[^\n]*\n" lines "${dump}")

set(section "")
set(exports)
set(dlls)
foreach(line IN LISTS lines)
    string(STRIP "${line}" text)
    if(text MATCHES "^DLL Name: (.+)$")
        set(section import)
        set(dll ${CMAKE_MATCH_1})
        list(APPEND dlls ${dll})
        set(imports_${dll})
    elseif(text MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(section export)
    elseif(text STREQUAL "")
        if(section STREQUAL "export")
            set(section "")
        endif()
    elseif(section STREQUAL "export" AND text MATCHES "^\\[ *[0-9]+\\] (.+)$")
        list(APPEND exports ${CMAKE_MATCH_1})
    elseif(section STREQUAL "import" AND text MATCHES "^[0-9a-f]+[ \t]+([0-9]+)[ \t]+(<none>|[A-Za-z_][A-Za-z0-9_@]*)$")
        # "<vma> <hint or ordinal> <name>"; an import by ordinal has the name <none>.
        list(APPEND imports_${dll} "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
    endif()
endforeach()

list(SORT exports)
set(expectedExports
    _Java_brelo_tablet_Scribix_closeTablet@8
    _Java_brelo_tablet_Scribix_initializeTablet@8
    _Java_brelo_tablet_Scribix_readPacket@12
    _Java_brelo_tablet_Scribix_tabletAvailable@8)
if(NOT exports STREQUAL expectedExports)
    message(FATAL_ERROR "exports are\n  ${exports}\nexpected exactly\n  ${expectedExports}")
endif()

set(allowed KERNEL32.dll msvcrt.dll USER32.dll WINTAB32.dll)
foreach(dll IN LISTS dlls)
    if(NOT dll IN_LIST allowed)
        message(FATAL_ERROR "scribix.dll imports ${dll}; only ${allowed} are allowed")
    endif()
endforeach()

set(wintab ${imports_WINTAB32.dll})
list(SORT wintab COMPARE NATURAL)
set(expectedWintab "20:<none>" "21:<none>" "22:<none>" "23:<none>" "61:<none>" "84:<none>")
if(NOT wintab STREQUAL expectedWintab)
    message(FATAL_ERROR "WINTAB32.dll imports are\n  ${wintab}\nexpected, by ordinal only\n  ${expectedWintab}")
endif()

set(user32 ${imports_USER32.dll})
list(LENGTH user32 user32Count)
if(NOT user32Count EQUAL 1 OR NOT user32 MATCHES ":GetDesktopWindow$")
    message(FATAL_ERROR "USER32.dll imports are ${user32}; expected GetDesktopWindow only")
endif()
message(STATUS "scribix.dll: exports ${exports}; imports ${dlls}; WINTAB32 by ordinal ${wintab}")
