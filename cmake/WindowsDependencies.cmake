# The dependencies of the Windows build: zlib from Debian's mingw-w64 package, libdeflate,
# ISA-L and libsodium from the cache of scripts/install-deps --windows, GoogleTest compiled
# from its sources. Static libraries only, so the programs import system DLLs alone.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# The targets the Linux build gets from pkg-config, under the same names.
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIBRARY sodium REQUIRED)
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
    IMPORTED_LOCATION ${SODIUM_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${SODIUM_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
    INTERFACE_LINK_LIBRARIES advapi32)

# Debian ships GoogleTest as sources for other targets.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# It names its targets GTest::gtest and GTest::gtest_main, as the installed package does.
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
