# spdlog for the Windows build: Debian's headers, implementation compiled once into libspdlog.a,
# formatting through fmt in header-only mode.
include(CMakeFindDependencyMacro)
find_dependency(fmt CONFIG)
get_filename_component(_halvo_spdlog_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET spdlog::spdlog)
  add_library(spdlog::spdlog STATIC IMPORTED)
  set_target_properties(spdlog::spdlog PROPERTIES
    IMPORTED_LOCATION "${_halvo_spdlog_prefix}/lib/libspdlog.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_halvo_spdlog_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "SPDLOG_COMPILED_LIB;SPDLOG_FMT_EXTERNAL"
    INTERFACE_LINK_LIBRARIES fmt::fmt)
endif()
