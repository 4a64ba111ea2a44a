# scribix_split_pairs(<text> <names variable> <values variable> <what an entry is>)
# Splits "name=value|name=value|..." (how the jar and release scripts take their lists on
# the command line) into the names and the values, in order; an entry without "=" stops
# with a message that says what it should have been.
function(scribix_split_pairs text namesVariable valuesVariable what)
    set(names)
    set(values)
    string(REPLACE "|" ";" entries "${text}")
    foreach(entry IN LISTS entries)
        string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
        if(NOT matched)
            message(FATAL_ERROR "'${entry}' is not ${what}")
        endif()
        list(APPEND names "${CMAKE_MATCH_1}")
        list(APPEND values "${CMAKE_MATCH_2}")
    endforeach()
    set(${namesVariable} "${names}" PARENT_SCOPE)
    set(${valuesVariable} "${values}" PARENT_SCOPE)
endfunction()
