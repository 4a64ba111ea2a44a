# scribix.dll of one Windows target holds nothing but the library: exactly the four
# exports under the names that target's JVM looks up; exactly these imports, by DLL and
# by function or ordinal: malloc and free from msvcrt.dll, GetDesktopWindow from
# USER32.dll, and WINTAB32.dll by ordinal only (20, 21, 22, 23, 61, 84); no entry point;
# no TLS directory; and on x64 the unwind tables (.pdata). Each export is its own function:
# four exports at four addresses, each the address at which the link map places the
# function of that name. Its size is printed, not judged.
# Usage: cmake -DWINDOWS_TARGET=win32|win64 -DDLL=path/scribix.dll -DMAP=path/scribix.map
#              -DOBJDUMP=<that target's objdump> -P check-dll.cmake
cmake_minimum_required(VERSION 3.25)
if(WINDOWS_TARGET STREQUAL "win32")
    set(format "pei-i386")
    # Standard-call decoration: a leading underscore and the argument bytes.
    set(expectedExports
        _Java_brelo_tablet_Scribix_closeTablet@8
        _Java_brelo_tablet_Scribix_initializeTablet@8
        _Java_brelo_tablet_Scribix_readPacket@12
        _Java_brelo_tablet_Scribix_tabletAvailable@8)
elseif(WINDOWS_TARGET STREQUAL "win64")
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
if(NOT EXISTS "${DLL}")
    message(FATAL_ERROR "${DLL} does not exist: the host build makes it (cmake --build --preset host)")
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
    elseif(text MATCHES "^Export Address Table -- ")
        set(section address)
    elseif(text MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(section export)
    elseif(text STREQUAL "")
        set(section "")
    elseif(section STREQUAL "address" AND text MATCHES "^\\[ *([0-9]+)\\] \\+base\\[ *[0-9]+\\] +([0-9a-f]+) Export RVA$")
        # "[<ordinal less the base>] +base[<ordinal>] <address> Export RVA"
        set(addressOfOrdinal_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    elseif(section STREQUAL "export" AND text MATCHES "^\\[ *([0-9]+)\\] (.+)$")
        # "[<ordinal less the base>] <name>"
        list(APPEND exports ${CMAKE_MATCH_2})
        set(ordinalOf_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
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

# Which code stands behind each name. A .def line that exports one method under another's
# name (closeTablet = initializeTablet) passes every check above: here two names share an
# address, and the name's own function stands elsewhere. The map names each function as
# the .def's right-hand side does: on win32 without the export's leading underscore.
if(NOT dump MATCHES "\nImageBase[ \t]+([0-9a-f]+)\n")
    message(FATAL_ERROR "no ImageBase in the headers of ${DLL}")
endif()
set(imageBase ${CMAKE_MATCH_1})
file(STRINGS ${MAP} placed REGEX "^ +0x[0-9a-f]+ +Java_brelo_tablet_Scribix_[A-Za-z]+(@[0-9]+)?$")
foreach(line IN LISTS placed)
    string(REGEX MATCH "0x([0-9a-f]+) +(.+)$" matched "${line}")
    math(EXPR address "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    set(functionAt_${address} ${CMAKE_MATCH_2})
    set(addressOfFunction_${CMAKE_MATCH_2} ${address})
endforeach()
set(addresses)
set(table)
foreach(export IN LISTS exports)
    math(EXPR address "0x${imageBase} + 0x${addressOfOrdinal_${ordinalOf_${export}}}"
        OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND addresses ${address})
    string(APPEND table "\n  ${export} at ${address} (${functionAt_${address}})")
endforeach()
set(distinctAddresses ${addresses})
list(REMOVE_DUPLICATES distinctAddresses)
if(NOT distinctAddresses STREQUAL addresses)
    message(FATAL_ERROR "two exports share an address; each must be its own function:${table}")
endif()
foreach(export address IN ZIP_LISTS exports addresses)
    string(REGEX REPLACE "^_" "" function "${export}")
    if(NOT DEFINED addressOfFunction_${function})
        message(FATAL_ERROR "${MAP} does not place ${function}")
    endif()
    if(NOT address STREQUAL addressOfFunction_${function})
        message(FATAL_ERROR "${export} is not its own function ${function} "
                            "(at ${addressOfFunction_${function}}):${table}")
    endif()
endforeach()

# Every import, by DLL then by function or ordinal: a dependency that creeps back in
# (the C++ runtime's exception machinery, a threads library, printing) fails here.
set(imports)
foreach(dll IN LISTS dlls)
    set(entries ${imports_${dll}})
    list(SORT entries COMPARE NATURAL)
    foreach(entry IN LISTS entries)
        list(APPEND imports "${dll} ${entry}")
    endforeach()
endforeach()
list(SORT imports COMPARE NATURAL)
set(expectedImports
    "USER32.dll GetDesktopWindow"
    "WINTAB32.dll ordinal 20" "WINTAB32.dll ordinal 21" "WINTAB32.dll ordinal 22"
    "WINTAB32.dll ordinal 23" "WINTAB32.dll ordinal 61" "WINTAB32.dll ordinal 84"
    "msvcrt.dll free" "msvcrt.dll malloc")
list(SORT expectedImports COMPARE NATURAL)
if(NOT imports STREQUAL expectedImports)
    string(REPLACE ";" "\n  " got "${imports}")
    string(REPLACE ";" "\n  " want "${expectedImports}")
    message(FATAL_ERROR "imports are\n  ${got}\nexpected exactly\n  ${want}")
endif()

# A DLL's entry point is optional: with none, the loader calls nothing of ours when the
# DLL loads or unloads, or when a thread starts or ends.
if(NOT dump MATCHES "\nAddressOfEntryPoint[ \t]+0+\n")
    string(REGEX MATCH "AddressOfEntryPoint[^\n]*" entry "${dump}")
    message(FATAL_ERROR "the DLL has an entry point (${entry}); expected none (0)")
endif()
# A TLS directory's callbacks would run on every thread start and exit in the JVM.
if(NOT dump MATCHES "\nEntry 9 0+ 0+ Thread Storage Directory")
    string(REGEX MATCH "Entry 9 [^\n]*" tls "${dump}")
    message(FATAL_ERROR "the DLL has a TLS directory (${tls}); expected none")
endif()
if(WINDOWS_TARGET STREQUAL "win64" AND dump MATCHES "\nEntry 3 0+ 0+ Exception Directory")
    message(FATAL_ERROR "the x64 DLL has no unwind tables (.pdata); Windows and the JVM "
                        "need them to unwind through its frames")
endif()

file(SIZE ${DLL} size)
message(STATUS "${WINDOWS_TARGET} scribix.dll: ${size} bytes; exports, each its own function:${table}\n"
               "imports ${imports}; no entry point; no TLS directory")
