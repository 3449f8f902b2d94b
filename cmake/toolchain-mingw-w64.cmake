# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads flavour, whose
# C++ library has std::thread and friends), every program linked statically so that an
# .exe runs on a plain Windows with no DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEP_MINGW_PREFIX}-windres)
set(CMAKE_AR ${ZEP_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEP_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# What ships carries no symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
