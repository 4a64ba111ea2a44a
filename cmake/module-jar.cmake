# Makes a jar of the module brelo.tablet with native files (scribix.jar, or
# scribix-simulated.jar): the classes of brelo.tablet (with module-info), the native files
# of each platform in brelo/tablet/native/<platform>/, and brelo/tablet/native/files.sha256,
# the SHA-256 of every native file (the loader checks each copy against it before it
# loads one). The manifest carries the version and, for `java -jar`, the probe as main
# class with native access granted to the class path. tools/ReproducibleJar.java then
# fixes the entries' dates and order (java/CMakeLists.txt runs it after this).
# Usage: cmake -DJAR_TOOL=jar -DCLASSES=classes.jar -DOUTPUT=out.jar -DVERSION=x.y.z
#              -DSTAGE=<scratch folder> -DNATIVES="platform=file|platform=file|..."
#              [-DNOTICES="path in the jar=file|..."] -P module-jar.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/content)
# The classes jar's files, less its manifest (this jar gets one of its own).
file(ARCHIVE_EXTRACT INPUT ${CLASSES} DESTINATION ${STAGE}/content)
file(REMOVE_RECURSE ${STAGE}/content/META-INF)

set(digests "# version ${VERSION}\n# SHA-256 of each native file, as sha256sum prints them\n")
string(REPLACE "|" ";" natives "${NATIVES}")
foreach(native IN LISTS natives)
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${native}")
    if(NOT matched)
        message(FATAL_ERROR "NATIVES entry '${native}' is not platform=file")
    endif()
    set(platform ${CMAKE_MATCH_1})
    set(file ${CMAKE_MATCH_2})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "${file} does not exist: build the preset that makes it first")
    endif()
    get_filename_component(name ${file} NAME)
    file(COPY ${file} DESTINATION ${STAGE}/content/brelo/tablet/native/${platform})
    file(SHA256 ${file} digest)
    string(APPEND digests "${digest}  ${platform}/${name}\n")
endforeach()
file(WRITE ${STAGE}/content/brelo/tablet/native/files.sha256 "${digests}")

# The licence notices of what the native files carry (libxcb's, for the X Input driver).
string(REPLACE "|" ";" notices "${NOTICES}")
foreach(notice IN LISTS notices)
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${notice}")
    if(NOT matched)
        message(FATAL_ERROR "NOTICES entry '${notice}' is not path=file")
    endif()
    configure_file(${CMAKE_MATCH_2} ${STAGE}/content/${CMAKE_MATCH_1} COPYONLY)
endforeach()

file(WRITE ${STAGE}/MANIFEST.MF
    "Implementation-Title: Scribix\n"
    "Implementation-Version: ${VERSION}\n"
    "Enable-Native-Access: ALL-UNNAMED\n")
file(REMOVE ${OUTPUT})
execute_process(
    COMMAND ${JAR_TOOL} --create --file ${OUTPUT} --manifest ${STAGE}/MANIFEST.MF
            --main-class brelo.tablet.Probe --module-version ${VERSION} -C ${STAGE}/content .
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "jar failed making ${OUTPUT}")
endif()
