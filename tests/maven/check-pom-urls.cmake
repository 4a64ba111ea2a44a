# The release's POMs as Maven reads them (ReadPoms.java: strictly, and through its model
# validator), and what a publisher's addresses become in them: cmake/maven-release.cmake
# run with each row's SCRIBIX_PROJECT_URL and SCRIBIX_SCM_URL, its POM read back by Maven,
# and each address that is no address refused with the reason. Also the build's own POMs.
# Usage: cmake -DSOURCE=<source tree> -DWORK=<folder> -DJAVA=<java> -DMAVEN_LIB=<Maven's lib>
#              "-DBUILT_POMS=<pom>;..." -P check-pom-urls.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/empty.jar "")
file(WRITE ${WORK}/source-date "0\n")
set(failures "")

# Rows: name | home page | git address | the url Maven reads | connection | scm url.
set(rows
    "query|https://example.invalid/scribix?a=1&b=2|https://example.invalid/scribix.git|https://example.invalid/scribix?a=1&b=2|scm:git:https://example.invalid/scribix.git|https://example.invalid/scribix"
    "reserved|https://example.invalid/a<b>c\"d'e&f||https://example.invalid/a<b>c\"d'e&f|-|-"
    "scp-like||git@git.example.invalid:team/scribix.git|-|scm:git:git@git.example.invalid:team/scribix.git|https://git.example.invalid/team/scribix"
    "scp-like-without-user||git.example.invalid:scribix|-|scm:git:git.example.invalid:scribix|https://git.example.invalid/scribix"
    "ssh-home||ssh://git@git.example.invalid:2222/~/scribix.git|-|scm:git:ssh://git@git.example.invalid:2222/~/scribix.git|https://git.example.invalid/scribix"
    "git||git://git.example.invalid/scribix|-|scm:git:git://git.example.invalid/scribix|https://git.example.invalid/scribix"
    "https-user-port||https://me@git.example.invalid:8443/repos/scribix.git/|-|scm:git:https://me@git.example.invalid:8443/repos/scribix.git/|https://git.example.invalid:8443/repos/scribix"
    "http||http://git.example.invalid/scribix.git|-|scm:git:http://git.example.invalid/scribix.git|http://git.example.invalid/scribix"
    "file||file:///srv/git/scribix.git|-|scm:git:file:///srv/git/scribix.git|file:///srv/git/scribix"
    "none|||-|-|-")
# Rows: name | home page | git address | how the refusal begins.
set(refusals
    "ftp-page|ftp://example.invalid/scribix||The project's home page (SCRIBIX_PROJECT_URL) 'ftp://example.invalid/scribix' is no http:// or https:// address"
    "bare-page|example.invalid||The project's home page (SCRIBIX_PROJECT_URL) 'example.invalid' is no http:// or https://"
    "space-page|https://example.invalid/a b||The project's home page (SCRIBIX_PROJECT_URL) 'https://example.invalid/a b' holds white space"
    "password||https://me:secret@git.example.invalid/scribix.git|The git repository (SCRIBIX_SCM_URL) 'https://me:secret@git.example.invalid/scribix.git' holds a password"
    "local-path||/srv/git/scribix.git|The git repository (SCRIBIX_SCM_URL) '/srv/git/scribix.git' is no git repository address Maven takes"
    "no-host||https:///scribix.git|The git repository (SCRIBIX_SCM_URL) 'https:///scribix.git' names no host")

function(make_release name page address resultVariable outputVariable)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DREPOSITORY=${WORK}/${name} -DVERSION=1.2.3
                -DPOM_TEMPLATE=${SOURCE}/java/maven/scribix.pom.in -DSOURCE_DATE_FILE=${WORK}/source-date
                "-DJARS=-=${WORK}/empty.jar" "-DPROJECT_URL=${page}" "-DSCM_URL=${address}"
                -P ${SOURCE}/cmake/maven-release.cmake
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${resultVariable} ${result} PARENT_SCOPE)
    set(${outputVariable} "${output}" PARENT_SCOPE)
endfunction()

set(poms ${BUILT_POMS})
set(expectations)
foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 page)
    list(GET fields 2 address)
    list(GET fields 3 url)
    list(GET fields 4 connection)
    list(GET fields 5 scmUrl)
    make_release(${name} "${page}" "${address}" result output)
    set(pom ${WORK}/${name}/brelo/tablet/scribix/1.2.3/scribix-1.2.3.pom)
    if(NOT result EQUAL 0)
        string(APPEND failures "\n  ${name}: the release was not made: ${output}")
        continue()
    endif()
    list(APPEND poms ${pom})
    list(APPEND expectations
        "${pom} url=${url} connection=${connection} developerConnection=${connection} scmUrl=${scmUrl}")
endforeach()

foreach(row IN LISTS refusals)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 page)
    list(GET fields 2 address)
    list(GET fields 3 reason)
    make_release(${name} "${page}" "${address}" result output)
    string(REGEX REPLACE "[ \n]+" " " flat "${output}")
    string(FIND "${flat}" "${reason}" at)
    if(result EQUAL 0 OR at EQUAL -1)
        string(APPEND failures "\n  ${name}: not refused with \"${reason}...\" (status ${result}): ${output}")
    endif()
endforeach()

file(GLOB mavenJars ${MAVEN_LIB}/*.jar)
string(REPLACE ";" ":" classPath "${mavenJars}")
execute_process(
    COMMAND ${JAVA} -cp ${classPath} ${CMAKE_CURRENT_LIST_DIR}/ReadPoms.java ${poms}
    RESULT_VARIABLE result OUTPUT_VARIABLE read ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    string(APPEND failures "\n  Maven refused a POM (status ${result}):\n${read}${errors}")
endif()
string(REPLACE "\n" ";" readLines "${read}")
foreach(expected IN LISTS expectations)
    list(FIND readLines "${expected}" found)
    if(found EQUAL -1)
        string(APPEND failures "\n  expected \"${expected}\", Maven read:\n${read}")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "The release POMs (work folder ${WORK}):${failures}")
endif()
list(LENGTH poms count)
message(STATUS "Maven read ${count} POMs strictly; each address became what it should, and each bad one was refused")
