# The jars' date (cmake/source-date.cmake), case by case: a clone gives its commit's
# committer date; SOURCE_DATE_EPOCH comes before it; sources without a .git of their own,
# even inside another clone, give 1980-01-01 and say so; a clone whose git cannot be read,
# and a SOURCE_DATE_EPOCH that is no number, stop the build; and a date that has not
# changed leaves the file as it was, so the jars are not made again.
# Usage: cmake -DSOURCE_DIR=<source tree> -DSCRATCH=<scratch folder> -P check-source-date.cmake
cmake_minimum_required(VERSION 3.25)

set(script ${SOURCE_DIR}/cmake/source-date.cmake)
file(REMOVE_RECURSE ${SCRATCH})
set(clone ${SCRATCH}/clone)
file(MAKE_DIRECTORY ${clone}/unpacked-tarball ${SCRATCH}/broken)
file(WRITE ${clone}/file "a file to commit\n")
file(WRITE ${SCRATCH}/broken/.git "gitdir: ${SCRATCH}/nowhere\n")
find_program(git git REQUIRED)
foreach(step "init -q" "add file" "-c user.name=Someone -c user.email=someone@example.org -c commit.gpgsign=false commit -q -m one")
    separate_arguments(arguments UNIX_COMMAND "${step}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_AUTHOR_DATE=@1700000001 GIT_COMMITTER_DATE=@1700000003
                            ${git} -C ${clone} ${arguments}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "git ${step} failed in ${clone}")
    endif()
endforeach()

# date_of(<sources> <SOURCE_DATE_EPOCH or "unset"> <output file> <status variable> <output variable>)
function(date_of sources epoch file statusVariable outputVariable)
    set(environment --unset=SOURCE_DATE_EPOCH)
    if(NOT epoch STREQUAL "unset")
        set(environment SOURCE_DATE_EPOCH=${epoch})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment}
                            ${CMAKE_COMMAND} -DSOURCE_DIR=${sources} -DOUTPUT=${file} -P ${script}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${statusVariable} ${status} PARENT_SCOPE)
    set(${outputVariable} "${output}" PARENT_SCOPE)
endfunction()

# <name> | <sources> | <SOURCE_DATE_EPOCH> | <the date written, or "fails"> | <what the output says>
set(cases
    "a clone: its commit's committer date|${clone}|unset|1700000003|the commit checked out"
    "SOURCE_DATE_EPOCH before the commit|${clone}|1234567890|1234567890|SOURCE_DATE_EPOCH"
    "sources without git inside a clone|${clone}/unpacked-tarball|unset|315532800|set SOURCE_DATE_EPOCH"
    "a .git that git cannot read|${SCRATCH}/broken|unset|fails|Set SOURCE_DATE_EPOCH"
    "a SOURCE_DATE_EPOCH that is no number|${clone}|yesterday|fails|must be seconds since 1970")
set(failures)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 sources)
    list(GET fields 2 epoch)
    list(GET fields 3 expected)
    list(GET fields 4 said)
    string(MAKE_C_IDENTIFIER "${name}" file)
    set(file ${SCRATCH}/${file})
    date_of(${sources} ${epoch} ${file} status output)
    string(FIND "${output}" "${said}" at)
    if(at EQUAL -1)
        string(APPEND failures "\n${name}: the output does not say '${said}':\n${output}")
    endif()
    if(expected STREQUAL "fails")
        if(status EQUAL 0 OR EXISTS ${file})
            string(APPEND failures "\n${name}: it did not fail, or it wrote ${file}")
        endif()
        continue()
    endif()
    if(NOT status EQUAL 0)
        string(APPEND failures "\n${name}: it failed (status ${status}):\n${output}")
        continue()
    endif()
    file(READ ${file} written)
    if(NOT written STREQUAL "${expected}\n")
        string(APPEND failures "\n${name}: it wrote '${written}', not ${expected}")
    endif()
endforeach()

# The same date again: the file is left as it was (its time set far back to see that).
set(file ${SCRATCH}/unchanged)
date_of(${clone} unset ${file} status output)
execute_process(COMMAND touch -d @1000000000 ${file})
date_of(${clone} unset ${file} status output)
file(TIMESTAMP ${file} modified "%s" UTC)
if(NOT modified STREQUAL "1000000000" OR NOT output STREQUAL "")
    string(APPEND failures "\nthe same date again: the file was written anew (modified at ${modified}), or "
                           "it said '${output}'")
endif()

if(failures)
    message(FATAL_ERROR "cmake/source-date.cmake:${failures}\n(the cases are in ${SCRATCH})")
endif()
file(REMOVE_RECURSE ${SCRATCH})
