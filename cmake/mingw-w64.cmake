# Windows x64 cross-build with Debian's MinGW-w64 tool chain (posix threads).
#
# Third-party Windows libraries come from a prefix that tools/install-cross-deps.sh builds and caches
# outside the checkout. Its path is taken, in this order, from -DHALVO_CROSS_PREFIX, the environment
# variable HALVO_CROSS_PREFIX, or the "current" link in the cache folder the script writes.
# The test executables run under Wine through tools/wine-run.sh.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(HALVO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVO_MINGW_TRIPLET}-windres)

if(NOT HALVO_CROSS_PREFIX)
  if(DEFINED ENV{HALVO_CROSS_PREFIX})
    set(HALVO_CROSS_PREFIX "$ENV{HALVO_CROSS_PREFIX}")
  elseif(DEFINED ENV{HALVO_CROSS_CACHE})
    set(HALVO_CROSS_PREFIX "$ENV{HALVO_CROSS_CACHE}/current")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(HALVO_CROSS_PREFIX "$ENV{XDG_CACHE_HOME}/halvo-cross/current")
  else()
    set(HALVO_CROSS_PREFIX "$ENV{HOME}/.cache/halvo-cross/current")
  endif()
endif()
set(HALVO_CROSS_PREFIX "${HALVO_CROSS_PREFIX}" CACHE PATH "Prefix of the Windows third-party libraries")
# try_compile projects read this file again; hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVO_CROSS_PREFIX)

# Libraries, headers and package configurations only from the prefix and the MinGW-w64 sysroot, so
# that nothing from the Linux /usr/include or /usr/lib leaks in; programs (flatc, glad) run natively.
set(CMAKE_FIND_ROOT_PATH "${HALVO_CROSS_PREFIX}" /usr/${HALVO_MINGW_TRIPLET})
set(CMAKE_PREFIX_PATH "${HALVO_CROSS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_USE_STATIC_LIBS ON)

# The executables must start on a bare Windows (and Wine) without the MinGW runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh" ABSOLUTE)
