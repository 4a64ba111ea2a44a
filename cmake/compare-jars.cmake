# Compares two jars byte for byte and, when they differ, says how: the entries only one of
# them holds, the entries whose contents differ, or, where entries and contents are the
# same, that the zip itself differs (its entries' dates, order or modes).
#
# In a script, after include(): scribix_compare_jars(<first> <second> <scratch> <variable>)
# sets the variable to "" when the jars are identical, else to that description; the two
# jars are unpacked into <scratch>/first and <scratch>/second to be compared, and left
# there for a look.
#
# As a script of its own, failing with the description when they differ:
#   cmake -DFIRST=<jar> -DSECOND=<jar> -DSCRATCH=<folder> -P compare-jars.cmake
cmake_minimum_required(VERSION 3.25)

function(scribix_compare_jars first second scratch resultVariable)
    file(SHA256 ${first} firstDigest)
    file(SHA256 ${second} secondDigest)
    if(firstDigest STREQUAL secondDigest)
        set(${resultVariable} "" PARENT_SCOPE)
        return()
    endif()
    foreach(side first second)
        file(REMOVE_RECURSE ${scratch}/${side})
        file(ARCHIVE_EXTRACT INPUT ${${side}} DESTINATION ${scratch}/${side})
        file(GLOB_RECURSE ${side}Entries RELATIVE ${scratch}/${side} ${scratch}/${side}/*)
    endforeach()
    set(onlyFirst ${firstEntries})
    list(REMOVE_ITEM onlyFirst ${secondEntries})
    set(onlySecond ${secondEntries})
    list(REMOVE_ITEM onlySecond ${firstEntries})
    set(changed)
    foreach(entry IN LISTS firstEntries)
        if(entry IN_LIST secondEntries)
            file(SHA256 ${scratch}/first/${entry} a)
            file(SHA256 ${scratch}/second/${entry} b)
            if(NOT a STREQUAL b)
                list(APPEND changed ${entry})
            endif()
        endif()
    endforeach()
    set(how "${first} and ${second} differ")
    if(NOT onlyFirst AND NOT onlySecond AND NOT changed)
        string(APPEND how ", with the same entries and contents: the zip itself differs (its entries' "
                          "dates, order or modes)")
    endif()
    set(kinds onlyFirst onlySecond changed)
    set(labels "only in the first" "only in the second" "other contents")
    foreach(kind label IN ZIP_LISTS kinds labels)
        list(JOIN ${kind} ", " entries)
        if(entries)
            string(APPEND how "\n  ${label}: ${entries}")
        endif()
    endforeach()
    string(APPEND how "\n  (unpacked in ${scratch}/first and ${scratch}/second)")
    set(${resultVariable} "${how}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    scribix_compare_jars(${FIRST} ${SECOND} ${SCRATCH} difference)
    if(difference)
        message(FATAL_ERROR "${difference}")
    endif()
endif()
