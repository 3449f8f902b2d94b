# A tree optimised by a profile trains it first: a source compiled against counts of an older
# version of itself stops the compiler, and one compiled after the training always finds its
# own. The training runs on every build; it is quick when nothing that zep-sim is made of changed.
add_custom_target(zep_profile_training ALL
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/train_profile.sh ${PROJECT_SOURCE_DIR}
            ${ZEP_PROFILE_TRAIN} ${ZEP_PROFILE_USE}
    COMMENT "Training the profile (zep-sim in ${ZEP_PROFILE_TRAIN})"
    VERBATIM)

function(zep_targets_in dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        zep_targets_in(${sub} sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target that compiles waits for the training (an order, not a reason to rebuild).
function(zep_compile_after_training)
    zep_targets_in(${PROJECT_SOURCE_DIR} targets)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            add_dependencies(${target} zep_profile_training)
        endif()
    endforeach()
endfunction()
