# A Maven user's build of tests/maven/consumer against the release layout the build made:
# `mvn -o verify` on Debian's plugins, with a local repository of its own in WORK (emptied
# first, so Scribix comes from the layout, checksums checked), the library and its
# simulated classifier declared in the ORDER given. Fails with Maven's output and the path
# of its log.
# Usage: cmake -DCONSUMER=<tests/maven/consumer> -DWORK=<folder> -DRELEASE=<maven layout>
#              -DVERSION=x.y.z -DORDER=product-first|simulated-first -DMVN=<mvn>
#              -DJAVA_HOME=<jdk> -P check-consumer.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(COPY ${CONSUMER}/src DESTINATION ${WORK}/project)

string(CONCAT product "    <dependency>\n      <groupId>brelo.tablet</groupId>\n"
    "      <artifactId>scribix</artifactId>\n      <version>${VERSION}</version>\n    </dependency>\n")
string(CONCAT simulated "    <dependency>\n      <groupId>brelo.tablet</groupId>\n"
    "      <artifactId>scribix</artifactId>\n      <version>${VERSION}</version>\n"
    "      <classifier>simulated</classifier>\n      <scope>test</scope>\n    </dependency>\n")
if(ORDER STREQUAL "product-first")
    set(DEPENDENCIES "${product}${simulated}")
elseif(ORDER STREQUAL "simulated-first")
    set(DEPENDENCIES "${simulated}${product}")
else()
    message(FATAL_ERROR "ORDER is product-first or simulated-first, not '${ORDER}'")
endif()
configure_file(${CONSUMER}/pom.xml.in ${WORK}/project/pom.xml @ONLY)
set(LOCAL_REPOSITORY ${WORK}/local-repository)
set(RELEASE_URL "file://${RELEASE}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.xml.in ${WORK}/settings.xml @ONLY)

set(log ${WORK}/mvn.log)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env JAVA_HOME=${JAVA_HOME}
            ${MVN} --batch-mode --offline --settings ${WORK}/settings.xml -Daether.offline.protocols=file
            --file ${WORK}/project/pom.xml verify
    WORKING_DIRECTORY ${WORK}/project
    OUTPUT_FILE ${log} ERROR_FILE ${log}
    RESULT_VARIABLE status
    TIMEOUT 240)
if(NOT status EQUAL 0)
    file(READ ${log} output)
    message(FATAL_ERROR "mvn verify of the consumer (${ORDER}) failed (${status}):\n${output}\n"
                        "Its log is ${log}, its project ${WORK}/project.")
endif()
file(STRINGS ${log} results REGEX "Tests run:")
list(JOIN results "\n" results)
message(STATUS "The consumer (${ORDER}) built and passed its tests against ${RELEASE}:\n${results}")
