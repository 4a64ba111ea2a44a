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
include(${CMAKE_CURRENT_LIST_DIR}/split-pairs.cmake)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/content)
# The classes jar's files, less its manifest (this jar gets one of its own).
file(ARCHIVE_EXTRACT INPUT ${CLASSES} DESTINATION ${STAGE}/content)
file(REMOVE_RECURSE ${STAGE}/content/META-INF)

set(digests "# version ${VERSION}\n# SHA-256 of each native file, as sha256sum prints them\n")
scribix_split_pairs("${NATIVES}" platforms files "a NATIVES entry, platform=file")
foreach(platform file IN ZIP_LISTS platforms files)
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
scribix_split_pairs("${NOTICES}" paths files "a NOTICES entry, path in the jar=file")
foreach(path file IN ZIP_LISTS paths files)
    configure_file(${file} ${STAGE}/content/${path} COPYONLY)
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
