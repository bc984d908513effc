# flatbuffers for the Windows build: Debian's headers (the generated code needs no library), and
# Debian's native flatc to generate it.
get_filename_component(_halvo_fb_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET flatbuffers::flatbuffers)
  add_library(flatbuffers::flatbuffers INTERFACE IMPORTED)
  set_target_properties(flatbuffers::flatbuffers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_halvo_fb_prefix}/include")
endif()
if(NOT TARGET flatbuffers::flatc)
  find_program(HALVO_FLATC flatc REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  add_executable(flatbuffers::flatc IMPORTED)
  set_target_properties(flatbuffers::flatc PROPERTIES IMPORTED_LOCATION "${HALVO_FLATC}")
endif()
