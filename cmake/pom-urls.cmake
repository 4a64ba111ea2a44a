# The release POM's addresses, from what the publisher configured: checked, turned into
# the POM's elements and escaped as XML text. Used when the build is configured (so a bad
# address stops it there) and by maven-release.cmake, which writes the POM.
#
# scribix_pom_url_element(<home page> <out>)
#   "  <url>...</url>\n" for an http:// or https:// address, "" for none.
# scribix_pom_scm_element(<git repository address> <out>)
#   the <scm> element, "" for none. The address is any form Maven's git provider takes:
#   https://, http://, ssh://, git:// or file:// URLs, or git's scp-like [user@]host:path.
#   The connections carry it as given; <url>, for people, is the repository's page on the
#   web: the same host and path over https (over http for an http address, the file URL
#   for file://), without a user and without ".git".
# Either fails with a message that says what is wrong. An address may not hold a password
# (the POM is published), white space, or a semicolon (CMake would split it).

# <value> as XML text: the characters XML reserves, escaped.
function(scribix_xml_text value outVariable)
    string(REPLACE "&" "&amp;" value "${value}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    string(REPLACE "\"" "&quot;" value "${value}")
    string(REPLACE "'" "&apos;" value "${value}")
    set(${outVariable} "${value}" PARENT_SCOPE)
endfunction()

function(_scribix_check_address what address)
    if(address MATCHES "[ \t\r\n]")
        message(FATAL_ERROR "${what} '${address}' holds white space")
    endif()
    if(address MATCHES ";")
        message(FATAL_ERROR "${what} '${address}' holds a semicolon, which CMake takes for a list "
            "separator; write it as %3B")
    endif()
endfunction()

function(scribix_pom_url_element url outVariable)
    set(${outVariable} "" PARENT_SCOPE)
    if(url STREQUAL "")
        return()
    endif()
    _scribix_check_address("The project's home page (SCRIBIX_PROJECT_URL)" "${url}")
    if(NOT url MATCHES "^https?://[^/?#@:]+(:[0-9]+)?([/?#].*)?$")
        message(FATAL_ERROR "The project's home page (SCRIBIX_PROJECT_URL) '${url}' is no "
            "http:// or https:// address of a host")
    endif()
    scribix_xml_text("${url}" text)
    set(${outVariable} "  <url>${text}</url>\n" PARENT_SCOPE)
endfunction()

function(scribix_pom_scm_element address outVariable)
    set(${outVariable} "" PARENT_SCOPE)
    if(address STREQUAL "")
        return()
    endif()
    set(what "The git repository (SCRIBIX_SCM_URL)")
    _scribix_check_address("${what}" "${address}")
    # scheme://[user[:password]@]host[:port][/path], or [user@]host:path (no "/" before the
    # first ":", as git itself tells the two apart).
    if(address MATCHES "^(https?|ssh|git|file)://(([^/@]*)@)?([^/@:]*)(:[0-9]+)?(/.*)?$")
        set(scheme ${CMAKE_MATCH_1})
        set(user "${CMAKE_MATCH_3}")
        set(host "${CMAKE_MATCH_4}")
        set(port "${CMAKE_MATCH_5}")
        set(path "${CMAKE_MATCH_6}")
        if(NOT scheme STREQUAL "file" AND host STREQUAL "")
            message(FATAL_ERROR "${what} '${address}' names no host")
        endif()
    elseif(address MATCHES "^(([^/@:]+)@)?([^/@:]+):([^/].*|/.+)$")
        set(scheme scp)
        set(user "${CMAKE_MATCH_2}")
        set(host "${CMAKE_MATCH_3}")
        set(port "")
        set(path "/${CMAKE_MATCH_4}")
    else()
        message(FATAL_ERROR "${what} '${address}' is no git repository address Maven takes: "
            "https://host/path, ssh://[user@]host/path, git://host/path, file:///path or "
            "[user@]host:path")
    endif()
    if(user MATCHES ":")
        message(FATAL_ERROR "${what} '${address}' holds a password; the POM is published")
    endif()

    # The page for people: no ".git", no trailing "/", and of a home-relative path the path.
    string(REGEX REPLACE "/+$" "" page "${path}")
    string(REGEX REPLACE "\\.git$" "" page "${page}")
    string(REGEX REPLACE "^/+~?/*" "/" page "${page}")
    if(scheme STREQUAL "file")
        set(browsable "file://${host}${page}")
    elseif(scheme MATCHES "^https?$")
        set(browsable "${scheme}://${host}${port}${page}")
    else()
        set(browsable "https://${host}${page}")
    endif()

    scribix_xml_text("scm:git:${address}" connection)
    scribix_xml_text("${browsable}" browsable)
    string(CONCAT element "\n  <scm>\n    <connection>${connection}</connection>\n"
        "    <developerConnection>${connection}</developerConnection>\n"
        "    <url>${browsable}</url>\n  </scm>\n")
    set(${outVariable} "${element}" PARENT_SCOPE)
endfunction()
