# tinyobjloader for the Windows build: Debian's header, its implementation compiled into a library.
get_filename_component(_halvo_tol_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET tinyobjloader::tinyobjloader)
  add_library(tinyobjloader::tinyobjloader STATIC IMPORTED)
  set_target_properties(tinyobjloader::tinyobjloader PROPERTIES
    IMPORTED_LOCATION "${_halvo_tol_prefix}/lib/libtinyobjloader.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_halvo_tol_prefix}/include")
endif()
