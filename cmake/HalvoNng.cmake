# nng, the request/reply transport of the command channel: Debian's nng source with the project's patches
# to its ipc transport (tools/nng/), built by tools/install-nng.sh into a cached prefix for the native
# build, and into the cross prefix's static libnng.a for the Windows build. Debian's own libnng-dev lacks
# those fixes (a listener that stops accepting, an nng_close that never returns), so the native build does
# not fall back to it. Both prefixes ship a package configuration with the target nng::nng. A static
# Windows nng needs the socket and security libraries and NNG_STATIC_LIB in its users.
find_package(Threads REQUIRED)
if(NOT CMAKE_CROSSCOMPILING)
  if(DEFINED ENV{HALVO_NNG_CACHE})
    set(halvo_nng_default "$ENV{HALVO_NNG_CACHE}/current")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(halvo_nng_default "$ENV{XDG_CACHE_HOME}/halvo-nng/current")
  elseif(DEFINED ENV{HOME})
    set(halvo_nng_default "$ENV{HOME}/.cache/halvo-nng/current")
  else()
    set(halvo_nng_default "/tmp/.cache/halvo-nng/current")
  endif()
  set(HALVO_NNG_PREFIX "${halvo_nng_default}" CACHE PATH "Prefix of the patched nng (tools/install-nng.sh prints it)")
  if(NOT EXISTS "${HALVO_NNG_PREFIX}/.complete")
    message(FATAL_ERROR "The patched nng is missing at ${HALVO_NNG_PREFIX}: run tools/install-deps.sh "
      "(or set HALVO_NNG_PREFIX to the prefix that tools/install-nng.sh prints).")
  endif()
  # A configuration found elsewhere before (Debian's own) must not stay in the cache.
  unset(nng_DIR CACHE)
  find_package(nng CONFIG REQUIRED PATHS "${HALVO_NNG_PREFIX}" NO_DEFAULT_PATH)
else()
  find_package(nng CONFIG QUIET)
endif()
if(NOT TARGET nng::nng)
  find_path(HALVO_NNG_INCLUDE_DIR nng/nng.h REQUIRED)
  find_library(HALVO_NNG_LIBRARY NAMES nng REQUIRED)
  add_library(nng::nng UNKNOWN IMPORTED)
  set_target_properties(nng::nng PROPERTIES
    IMPORTED_LOCATION ${HALVO_NNG_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${HALVO_NNG_INCLUDE_DIR})
endif()
if(WIN32)
  get_target_property(halvo_nng_location nng::nng LOCATION)
  if(halvo_nng_location MATCHES "\\.a$")
    set_property(TARGET nng::nng APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS NNG_STATIC_LIB)
    set_property(TARGET nng::nng APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock advapi32)
  endif()
endif()
