# Dear ImGui for the Windows build, from Debian's source package: the core and one library per
# backend (Win32, Direct3D 11, GLFW, OpenGL 3). Headers are included as <imgui.h>, <imgui_impl_dx11.h>.
include(CMakeFindDependencyMacro)
find_dependency(glfw3 CONFIG)
get_filename_component(_halvo_imgui_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET imgui::imgui)
  add_library(imgui::imgui STATIC IMPORTED)
  set_target_properties(imgui::imgui PROPERTIES
    IMPORTED_LOCATION "${_halvo_imgui_prefix}/lib/libimgui.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_halvo_imgui_prefix}/include/imgui"
    INTERFACE_LINK_LIBRARIES "imm32;user32")
  set(_halvo_imgui_backends
    "win32|dwmapi,gdi32,user32"
    "dx11|d3d11,d3dcompiler,dxgi"
    "glfw|glfw"
    "opengl3|opengl32")
  foreach(_halvo_entry IN LISTS _halvo_imgui_backends)
    string(REPLACE "|" ";" _halvo_entry "${_halvo_entry}")
    string(REPLACE "," ";" _halvo_entry "${_halvo_entry}")
    list(POP_FRONT _halvo_entry _halvo_name)
    add_library(imgui::imgui_impl_${_halvo_name} STATIC IMPORTED)
    set_target_properties(imgui::imgui_impl_${_halvo_name} PROPERTIES
      IMPORTED_LOCATION "${_halvo_imgui_prefix}/lib/libimgui_impl_${_halvo_name}.a"
      INTERFACE_LINK_LIBRARIES "imgui::imgui;${_halvo_entry}")
  endforeach()
endif()
