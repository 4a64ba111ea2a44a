# The date that every entry of the jars carries, so that two builds of the same sources
# give the same bytes. Written to OUTPUT as seconds since 1970 (UTC), taken from the first
# of these that applies:
#   1. the environment variable SOURCE_DATE_EPOCH, as reproducible-builds.org defines it;
#   2. in a git clone (SOURCE_DIR holds .git), the committer date of the commit checked
#      out; a clone whose git cannot be read is an error, never a silent other date;
#   3. otherwise (sources without git, such as an unpacked tarball) 1980-01-01 00:00 UTC,
#      the earliest date a zip entry can hold, with a message that says so.
# The host build runs this at every build; OUTPUT is rewritten only when the date changes,
# so the jars are made again exactly when their date does.
# Usage: cmake -DSOURCE_DIR=<source tree> -DOUTPUT=<file> -P source-date.cmake
cmake_minimum_required(VERSION 3.25)

set(fallback 315532800)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(seconds "$ENV{SOURCE_DATE_EPOCH}")
    set(origin "SOURCE_DATE_EPOCH")
    if(NOT seconds MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${seconds}': it must be seconds since 1970, in digits")
    endif()
elseif(EXISTS ${SOURCE_DIR}/.git)
    find_program(gitProgram git)
    if(NOT gitProgram)
        message(FATAL_ERROR "${SOURCE_DIR} is a git clone, but git is not found: the jars are dated by "
                            "the commit, so install git, or set SOURCE_DATE_EPOCH to the date they should carry")
    endif()
    execute_process(COMMAND ${gitProgram} -C ${SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE seconds ERROR_VARIABLE gitError RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT seconds MATCHES "^[0-9]+$")
        message(FATAL_ERROR "git could not read the date of the commit checked out in ${SOURCE_DIR}, "
                            "which the jars carry: ${gitError}\nSet SOURCE_DATE_EPOCH to the date they should carry.")
    endif()
    set(origin "the commit checked out")
else()
    set(seconds ${fallback})
    set(origin "no git and no SOURCE_DATE_EPOCH: the earliest a zip entry can say; set SOURCE_DATE_EPOCH "
               "to the commit's date to get the jars a clone of it builds")
endif()

set(written "")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} written)
endif()
if(NOT written STREQUAL "${seconds}\n")
    file(WRITE ${OUTPUT} "${seconds}\n")
    # string(TIMESTAMP) gives the time SOURCE_DATE_EPOCH says, when it is set.
    set(ENV{SOURCE_DATE_EPOCH} ${seconds})
    string(TIMESTAMP shown "%Y-%m-%d %H:%M:%S UTC" UTC)
    string(JOIN "" origin ${origin})
    message(STATUS "The jars' entries are dated ${shown} (${origin})")
endif()
