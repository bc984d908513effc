# nng, the request/reply transport of the command channel: Debian's libnng-dev in the native build,
# the static libnng.a of the cross prefix in the Windows build. Both ship a package configuration with
# the target nng::nng; where it is missing the header and library are looked up directly. A static
# Windows nng needs the socket and security libraries and NNG_STATIC_LIB in its users.
find_package(nng CONFIG QUIET)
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
