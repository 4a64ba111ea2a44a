# The instrumented variants of our programs and libraries:
#   SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer; any report ends the program
#             (the host's C++ unit tests, the JVM's concurrency test);
#   FUZZ      the same, as a libFuzzer target (clang; the fuzz build).
#
# scribix_variant(<target> SANITIZE|FUZZ)
#   Builds <target>, an executable or shared library, as that variant, and swaps each
#   object library it links for a copy of that library built the same way (one copy per
#   library and variant, made on first use), so that none of our code in it goes
#   uninstrumented. Call it after the target's target_link_libraries.
set(SCRIBIX_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
set(SCRIBIX_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

function(scribix_variant target variant)
    if(NOT DEFINED SCRIBIX_${variant}_FLAGS)
        message(FATAL_ERROR "scribix_variant: the variant is SANITIZE or FUZZ, not '${variant}'")
    endif()
    _scribix_instrument(${target} ${variant})
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
        _scribix_swap_object_libraries(links ${variant})
        set_property(TARGET ${target} PROPERTY LINK_LIBRARIES "${links}")
    endif()
endfunction()

function(_scribix_instrument target variant)
    # Frame pointers make the sanitizers' stack traces whole.
    target_compile_options(${target} PRIVATE ${SCRIBIX_${variant}_FLAGS} -fno-omit-frame-pointer)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "OBJECT_LIBRARY")
        target_link_options(${target} PRIVATE ${SCRIBIX_${variant}_FLAGS})
    endif()
endfunction()

# Replaces each object library named in the list variable `linksVariable` with its copy.
function(_scribix_swap_object_libraries linksVariable variant)
    set(swapped)
    foreach(library IN LISTS ${linksVariable})
        if(TARGET ${library})
            get_target_property(type ${library} TYPE)
            get_target_property(imported ${library} IMPORTED)
            if(type STREQUAL "OBJECT_LIBRARY" AND NOT imported)
                _scribix_object_library_copy(${library} ${variant} library)
            endif()
        endif()
        list(APPEND swapped ${library})
    endforeach()
    set(${linksVariable} "${swapped}" PARENT_SCOPE)
endfunction()

# The copy of object library `library` for `variant` (`<library>_sanitize`, `<library>_fuzz`):
# its sources, flags and usage requirements, with the variant's flags added.
function(_scribix_object_library_copy library variant resultVariable)
    string(TOLOWER "${library}_${variant}" copy)
    set(${resultVariable} ${copy} PARENT_SCOPE)
    if(TARGET ${copy})
        return()
    endif()
    get_target_property(sourceDir ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    set(absoluteSources)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${sourceDir})
        list(APPEND absoluteSources ${source})
    endforeach()
    add_library(${copy} OBJECT EXCLUDE_FROM_ALL ${absoluteSources})
    foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES
                     INTERFACE_COMPILE_DEFINITIONS INTERFACE_INCLUDE_DIRECTORIES
                     INTERFACE_SYSTEM_INCLUDE_DIRECTORIES CXX_VISIBILITY_PRESET)
        get_target_property(value ${library} ${property})
        if(value)
            set_property(TARGET ${copy} PROPERTY ${property} "${value}")
        endif()
    endforeach()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(value ${library} ${property})
        if(value)
            _scribix_swap_object_libraries(value ${variant})
            set_property(TARGET ${copy} PROPERTY ${property} "${value}")
        endif()
    endforeach()
    _scribix_instrument(${copy} ${variant})
endfunction()
