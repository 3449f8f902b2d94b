# A cross build cannot run what it compiles: the generators of its build steps come from a
# native tree (scripts/build.sh windows builds them in build/release first).
set(ZEP_HOST_TOOLS_DIR "" CACHE PATH "A native build tree holding hex_to_source and expected_images_gen")
foreach(tool hex_to_source expected_images_gen)
    find_program(ZEP_HOST_${tool} ${tool} PATHS ${ZEP_HOST_TOOLS_DIR}/tools/hex_to_source
                 ${ZEP_HOST_TOOLS_DIR}/modem NO_DEFAULT_PATH)
    if(NOT ZEP_HOST_${tool})
        message(FATAL_ERROR "${tool} not found in ZEP_HOST_TOOLS_DIR='${ZEP_HOST_TOOLS_DIR}': "
                            "build it in a native tree first (scripts/build.sh windows does)")
    endif()
    add_executable(${tool} IMPORTED GLOBAL)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${ZEP_HOST_${tool}})
endforeach()
