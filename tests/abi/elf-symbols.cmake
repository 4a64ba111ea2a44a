# Reading a shared object's dynamic symbols and needed libraries, for the ABI checks.
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)

# The names `library` exports (its defined dynamic symbols), sorted.
function(elf_exports library outputVariable)
    execute_process(COMMAND ${NM} -D --defined-only --format=posix ${library}
        OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nm failed on ${library}")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${defined}")
    set(exports)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE " .*" "" name "${line}")
        list(APPEND exports ${name})
    endforeach()
    list(SORT exports)
    set(${outputVariable} ${exports} PARENT_SCOPE)
endfunction()

# The libraries `library` names as needed (DT_NEEDED), in order.
function(elf_needed library outputVariable)
    execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic)
    string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" neededLines "${dynamic}")
    set(needed)
    foreach(line IN LISTS neededLines)
        string(REGEX REPLACE "Shared library: \\[(.*)\\]" "\\1" name "${line}")
        list(APPEND needed ${name})
    endforeach()
    set(${outputVariable} ${needed} PARENT_SCOPE)
endfunction()
