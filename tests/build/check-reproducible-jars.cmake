# Two builds of the same sources, in two folders and at different times, give the same
# jars byte for byte: scribix.jar, scribix-simulated.jar, scribix-sources.jar and
# scribix-javadoc.jar, and so the DLLs and Linux libraries inside; where JavaFX is built,
# scribix-javafx.jar with its sources and Javadoc jars too; and the same Maven
# release (build/host/maven: the POM, the metadata and every checksum). In SCRATCH, two copies
# of the source tree as a clone has it, at paths of different lengths, each configured
# with the host preset and its jars built through it (the win32 and win64 builds from
# nothing); the second starts a few seconds after the first ends, with another time zone
# and another umask. Both take the jars' date from SOURCE_DATE_EPOCH, set to the date this
# build tree gave its own jars: a copy has no git to read the commit's date from.
# Usage: cmake -DSOURCE_DIR=<source tree> -DSCRATCH=<scratch folder>
#              -DSOURCE_DATE_FILE=<this build's source-date-epoch> -P check-reproducible-jars.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/scratch-tree.cmake)
include(${SOURCE_DIR}/cmake/compare-jars.cmake)

set(jars scribix.jar scribix-simulated.jar scribix-sources.jar scribix-javadoc.jar)
file(READ ${SOURCE_DATE_FILE} date)
string(STRIP "${date}" date)

file(REMOVE_RECURSE ${SCRATCH})
set(trees ${SCRATCH}/first/scribix ${SCRATCH}/second-build/a-longer-folder-name/scribix)
# Each build's time zone and umask: the jars must depend on neither.
set(zones UTC Pacific/Chatham)
set(umasks 022 077)
foreach(tree zone umask IN ZIP_LISTS trees zones umasks)
    if(NOT tree STREQUAL "${SCRATCH}/first/scribix")
        execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 3)
    endif()
    copy_source_tree(${SOURCE_DIR} ${tree})
    set(log ${tree}/build.log)
    set(inEnvironment sh -c "umask ${umask} && exec \"$@\"" sh
        ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${date} TZ=${zone})
    run_step(${log} ${tree} "configuring the host preset in ${tree}"
        ${inEnvironment} ${CMAKE_COMMAND} --preset host -DSCRIBIX_REQUIRE_ALL_BUILDS=ON)
    run_step(${log} ${tree} "building the jars in ${tree}"
        ${inEnvironment} ${CMAKE_COMMAND} --build --preset host --target scribix_product_jar
        scribix_simulated_jar scribix_sources_jar scribix_javadoc scribix_maven_release)
endforeach()

list(GET trees 0 first)
list(GET trees 1 second)
# scribix_maven_release builds the JavaFX jars wherever the build found JavaFX.
if(EXISTS ${first}/build/host/scribix-javafx.jar)
    list(APPEND jars scribix-javafx.jar scribix-javafx-sources.jar scribix-javafx-javadoc.jar)
endif()
set(differences)
foreach(jar IN LISTS jars)
    scribix_compare_jars(${first}/build/host/${jar} ${second}/build/host/${jar} ${SCRATCH}/unpacked/${jar}
        difference)
    if(difference)
        string(APPEND differences "\n${difference}")
    endif()
endforeach()
# The Maven release: the same files, each the same bytes (its jars are the ones above).
file(GLOB_RECURSE firstRelease RELATIVE ${first}/build/host/maven ${first}/build/host/maven/*)
file(GLOB_RECURSE secondRelease RELATIVE ${second}/build/host/maven ${second}/build/host/maven/*)
list(SORT firstRelease)
list(SORT secondRelease)
if(NOT firstRelease STREQUAL secondRelease)
    string(APPEND differences "\nthe Maven releases hold other files: ${firstRelease}\nand ${secondRelease}")
elseif(NOT firstRelease)
    string(APPEND differences "\nno Maven release in ${first}/build/host/maven")
endif()
foreach(file IN LISTS firstRelease)
    if(EXISTS ${second}/build/host/maven/${file})
        file(SHA256 ${first}/build/host/maven/${file} firstDigest)
        file(SHA256 ${second}/build/host/maven/${file} secondDigest)
        if(NOT firstDigest STREQUAL secondDigest)
            string(APPEND differences "\nmaven/${file} differs")
        endif()
    endif()
endforeach()
if(differences)
    message(FATAL_ERROR "Two builds of the same sources made different files:${differences}\n"
                        "The builds are in ${SCRATCH}, each with its build.log.")
endif()
list(JOIN jars ", " named)
message(STATUS "Two builds in two folders, time zones and umasks made the same ${named}, and the same"
               " Maven release")
file(REMOVE_RECURSE ${SCRATCH})
