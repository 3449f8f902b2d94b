# Values fixed by the build and shared by the program and the simulated modem,
# so that both ends agree without writing them twice.
set(ZEP_WAKE_SEQUENCE "0x1B, 0x1B, 0x1B, 0x5A, 0x45, 0x50, 0x57, 0x41, 0x4B, 0x45"
    CACHE STRING "The ten bytes that open every handshake")
set(ZEP_LOADER_PHASE_GUARD "0x10AD" CACHE STRING "Guard word of the loader phase command")
set(ZEP_CODE_PHASE_GUARD "0xC0DE" CACHE STRING "Guard word of the code phase command")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
