# scribix.dll of one Windows target: exactly the four exports under the names that
# target's JVM looks up; WINTAB32.dll imported by ordinal only (20, 21, 22, 23, 61, 84);
# GetDesktopWindow from USER32.dll; no DLL besides KERNEL32, the C runtime, USER32 and
# WINTAB32.
# Usage: cmake -DWINDOWS_TARGET=win32|win64 -DDLL=path/scribix.dll -P check-dll.cmake
cmake_minimum_required(VERSION 3.25)
if(WINDOWS_TARGET STREQUAL "win32")
    set(objdumpName i686-w64-mingw32-objdump)
    set(format "pei-i386")
    # Standard-call decoration: a leading underscore and the argument bytes.
    set(expectedExports
        _Java_brelo_tablet_Scribix_closeTablet@8
        _Java_brelo_tablet_Scribix_initializeTablet@8
        _Java_brelo_tablet_Scribix_readPacket@12
        _Java_brelo_tablet_Scribix_tabletAvailable@8)
elseif(WINDOWS_TARGET STREQUAL "win64")
    set(objdumpName x86_64-w64-mingw32-objdump)
    set(format "pei-x86-64")
    # x64 has one calling convention and no decoration.
    set(expectedExports
        Java_brelo_tablet_Scribix_closeTablet
        Java_brelo_tablet_Scribix_initializeTablet
        Java_brelo_tablet_Scribix_readPacket
        Java_brelo_tablet_Scribix_tabletAvailable)
else()
    message(FATAL_ERROR "WINDOWS_TARGET must be win32 or win64, not '${WINDOWS_TARGET}'")
endif()
find_program(OBJDUMP ${objdumpName} REQUIRED)
if(NOT EXISTS "${DLL}")
    message(FATAL_ERROR "${DLL} does not exist: build the ${WINDOWS_TARGET} preset first")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()
if(NOT dump MATCHES "file format ${format}")
    message(FATAL_ERROR "${DLL} is not a ${WINDOWS_TARGET} DLL (file format ${format})")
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
        set(section "")
    elseif(section STREQUAL "export" AND text MATCHES "^\\[ *[0-9]+\\] (.+)$")
        list(APPEND exports ${CMAKE_MATCH_1})
    elseif(section STREQUAL "import" AND text MATCHES "^[0-9a-f]*([0-9a-f][0-9a-f][0-9a-f][0-9a-f])[ \t]+[0-9a-f]+[ \t]+<none>$")
        # By ordinal: the thunk has its top bit set and the ordinal in its low 16 bits
        # (printed as 32 bits on win32 and 64 on win64; the second column is decimal on
        # one and hex on the other, so it is not used).
        math(EXPR ordinal "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
        list(APPEND imports_${dll} "ordinal ${ordinal}")
    elseif(section STREQUAL "import" AND text MATCHES "^[0-9a-f]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_@]*)$")
        # By name: "<vma> <hint> <name>".
        list(APPEND imports_${dll} "${CMAKE_MATCH_1}")
    endif()
endforeach()

list(SORT exports)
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
set(expectedWintab "ordinal 20" "ordinal 21" "ordinal 22" "ordinal 23" "ordinal 61" "ordinal 84")
if(NOT wintab STREQUAL expectedWintab)
    message(FATAL_ERROR "WINTAB32.dll imports are\n  ${wintab}\nexpected, by ordinal only\n  ${expectedWintab}")
endif()

set(user32 ${imports_USER32.dll})
if(NOT user32 STREQUAL "GetDesktopWindow")
    message(FATAL_ERROR "USER32.dll imports are ${user32}; expected GetDesktopWindow only")
endif()
file(SIZE ${DLL} size)
message(STATUS "${WINDOWS_TARGET} scribix.dll, ${size} bytes: exports ${exports}; imports ${dlls}; WINTAB32 by ${wintab}")
