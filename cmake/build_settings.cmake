# Values fixed by the build and shared by the program and the simulated modem,
# so that both ends agree without writing them twice. Each is checked here, where
# it is set: a wrong one stops the build with a message instead of being padded,
# cut or wrapped on both ends of the line alike.
set(ZEP_WAKE_SEQUENCE "0x1B, 0x1B, 0x1B, 0x5A, 0x45, 0x50, 0x57, 0x41, 0x4B, 0x45"
    CACHE STRING "The ten bytes that open every handshake")
set(ZEP_LOADER_PHASE_GUARD "0x10AD" CACHE STRING "Guard word of the loader phase command")
set(ZEP_CODE_PHASE_GUARD "0xC0DE" CACHE STRING "Guard word of the code phase command")

# The handshake's wake sequence is this long, no more and no less.
set(ZEP_WAKE_SEQUENCE_LENGTH 10)

# NAME's VALUE as a number from 0 to MAX, written decimal or 0x hex, in OUT as 0x hex (a
# decimal with a leading zero would be octal to the compiler, so it is refused).
function(zep_setting_number name value max out)
    string(STRIP "${value}" text)
    if(text MATCHES "^0[xX]0*([0-9a-fA-F]+)$")
        set(digits "${CMAKE_MATCH_1}")
        set(base "0x")
    elseif(text MATCHES "^(0|[1-9][0-9]*)$")
        set(digits "${CMAKE_MATCH_1}")
        set(base "")
    else()
        message(FATAL_ERROR "${name}: '${text}' is not a number (decimal or 0x hex)")
    endif()
    string(LENGTH "${digits}" length)
    if(length GREATER 8)
        message(FATAL_ERROR "${name}: '${text}' is more than ${max}")
    endif()
    math(EXPR number "${base}${digits}")
    if(number GREATER max)
        message(FATAL_ERROR "${name}: '${text}' is more than ${max}")
    endif()
    math(EXPR hex "${number}" OUTPUT_FORMAT HEXADECIMAL)
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" zep_wake_bytes "${ZEP_WAKE_SEQUENCE}")
list(LENGTH zep_wake_bytes zep_wake_count)
if(NOT zep_wake_count EQUAL ZEP_WAKE_SEQUENCE_LENGTH)
    message(FATAL_ERROR "ZEP_WAKE_SEQUENCE has ${zep_wake_count} bytes; the wake sequence is "
                        "${ZEP_WAKE_SEQUENCE_LENGTH} bytes, separated by commas")
endif()
set(ZEP_WAKE_SEQUENCE_CHECKED "")
foreach(zep_byte IN LISTS zep_wake_bytes)
    zep_setting_number("ZEP_WAKE_SEQUENCE byte" "${zep_byte}" 255 zep_hex)
    list(APPEND ZEP_WAKE_SEQUENCE_CHECKED "${zep_hex}")
endforeach()
list(JOIN ZEP_WAKE_SEQUENCE_CHECKED ", " ZEP_WAKE_SEQUENCE_CHECKED)
zep_setting_number(ZEP_LOADER_PHASE_GUARD "${ZEP_LOADER_PHASE_GUARD}" 65535
                   ZEP_LOADER_PHASE_GUARD_CHECKED)
zep_setting_number(ZEP_CODE_PHASE_GUARD "${ZEP_CODE_PHASE_GUARD}" 65535
                   ZEP_CODE_PHASE_GUARD_CHECKED)

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
