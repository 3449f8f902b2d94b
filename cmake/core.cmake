# The core (src/) builds for 16-bit DOS too: no exceptions, no RTTI, no C++
# library headers (so no STL, no iostreams), freestanding C headers only.
set(ZEP_CORE_FLAGS -fno-exceptions -fno-rtti -ffreestanding -nostdinc++ -fno-threadsafe-statics)

# zep_core_library(name sources...): a core layer library. It sees the core, the build
# settings and machine_types.h, which the machine it runs on supplies as zep_machine_types
# (the hosted one: machine/vpc; ZEP.EXE compiles the core against machine/dos's own).
function(zep_core_library name)
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE ${ZEP_CORE_FLAGS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src
                                              ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC zep_machine_types)
endfunction()

# zep_add_subfolders(): adds every subfolder of the current one that has a
# CMakeLists.txt, so that a new test, tool or benchmark folder needs no edit here.
function(zep_add_subfolders)
    file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(entry ${entries})
        if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
            add_subdirectory(${entry})
        endif()
    endforeach()
endfunction()

# zep_discover_tests(target): one CTest entry per GoogleTest test, named by the
# test and its case name alone (no dump of the parameter's bytes).
function(zep_discover_tests target)
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()
