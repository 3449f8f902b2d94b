# Profile feedback for release builds (g++ only). scripts/build.sh makes two trees: one built to
# write a profile (ZEP_PROFILE_GENERATE), and build/release, optimised by it (ZEP_PROFILE_USE),
# which runs the training itself (ZEP_PROFILE_TRAIN) before it compiles anything. Both trees
# name their objects relative to their own folder, so that one's profile fits the other. Code
# that the training never ran is optimised as without a profile.
set(ZEP_PROFILE_GENERATE "" CACHE PATH "Folder into which each run writes its profile")
set(ZEP_PROFILE_USE "" CACHE PATH "Folder of the profile that optimises this build")
set(ZEP_PROFILE_TRAIN "" CACHE PATH
    "Tree that trains the profile (scripts/train_profile.sh) before this one compiles")

set(zep_gnu FALSE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(zep_gnu TRUE)
elseif(ZEP_PROFILE_GENERATE OR ZEP_PROFILE_USE)
    message(STATUS "Profile feedback needs g++: building ${CMAKE_CXX_COMPILER_ID} without it")
endif()

if(zep_gnu AND ZEP_PROFILE_GENERATE)
    add_compile_options(-fprofile-generate=${ZEP_PROFILE_GENERATE} -fprofile-update=single
                        -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    add_link_options(-fprofile-generate=${ZEP_PROFILE_GENERATE})
elseif(zep_gnu AND ZEP_PROFILE_USE)
    add_compile_options(-fprofile-use=${ZEP_PROFILE_USE} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                        -fprofile-partial-training -Wno-missing-profile -Wno-coverage-mismatch)
endif()

# The simulation's hot paths are small functions that call one another once a character:
# a release build may inline a function of up to 200 instructions that is not marked inline.
if(zep_gnu)
    add_compile_options($<$<CONFIG:Release>:--param=max-inline-insns-auto=200>)
endif()

# The training runs on every build of the tree it optimises; it is quick when nothing that
# zep-sim is made of changed. A source compiled against counts of an older version of itself
# stops g++, so nothing compiles before the training is done.
set(zep_training FALSE)
if(zep_gnu AND ZEP_PROFILE_USE AND ZEP_PROFILE_TRAIN)
    set(zep_training TRUE)
    add_custom_target(zep_profile_training ALL
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/train_profile.sh ${PROJECT_SOURCE_DIR}
                ${ZEP_PROFILE_TRAIN} ${ZEP_PROFILE_USE}
        COMMENT "Training the profile (zep-sim in ${ZEP_PROFILE_TRAIN})"
        VERBATIM)
endif()

function(zep_targets_in dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        zep_targets_in(${sub} sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# zep_compile_after_training(), once every target is defined: each target that compiles waits
# for the training (an order, not a reason to rebuild).
function(zep_compile_after_training)
    if(NOT zep_training)
        return()
    endif()
    zep_targets_in(${PROJECT_SOURCE_DIR} targets)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            add_dependencies(${target} zep_profile_training)
        endif()
    endforeach()
endfunction()
