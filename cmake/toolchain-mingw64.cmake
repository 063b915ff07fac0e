# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix thread model (the win32
# model has no std::thread). The libraries that Debian does not build for Windows come from
# the cache that scripts/install-deps --windows fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RW_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${RW_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RW_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${RW_MINGW_HOST}-windres)

if(DEFINED ENV{RW_WINDOWS_DEPS})
    set(RW_WINDOWS_DEPS_PREFIX "$ENV{RW_WINDOWS_DEPS}/prefix")
else()
    set(RW_WINDOWS_DEPS_PREFIX "$ENV{HOME}/.cache/renew-warden-windows/prefix")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${RW_MINGW_HOST} ${RW_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables that import system DLLs only: the C++ runtime, winpthreads and zlib go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and discovery run the programs under Wine.
find_program(RW_WINE wine)
if(RW_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${RW_WINE})
endif()
