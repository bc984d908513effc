# stb for the Windows build: Debian's headers, reachable as <stb_image.h> and <stb/stb_image.h>.
# Define STB_IMAGE_IMPLEMENTATION in one source file of the program.
get_filename_component(_halvo_stb_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET stb::stb)
  add_library(stb::stb INTERFACE IMPORTED)
  set_target_properties(stb::stb PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_halvo_stb_prefix}/include/stb;${_halvo_stb_prefix}/include")
endif()
