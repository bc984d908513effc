# Dear ImGui for the native build, from Debian's libimgui-dev: the core library it installs, and the
# GLFW and OpenGL 3 backends compiled from the sources it ships as examples. The targets carry the
# same names as the Windows build's (cmake/mingw-w64/config/imgui.cmake).
if(TARGET imgui::imgui)
  return()
endif()
find_package(glfw3 REQUIRED)
find_library(HALVO_IMGUI_LIBRARY imgui REQUIRED)
# Debian's build of the core takes its font rasteriser and rectangle packer from libstb.
find_library(HALVO_STB_LIBRARY stb REQUIRED)
find_path(HALVO_IMGUI_INCLUDE imgui.h PATH_SUFFIXES imgui REQUIRED)
find_path(HALVO_IMGUI_BACKENDS imgui_impl_glfw.cpp
  PATHS /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH REQUIRED)

add_library(imgui::imgui STATIC IMPORTED)
set_target_properties(imgui::imgui PROPERTIES
  IMPORTED_LOCATION "${HALVO_IMGUI_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${HALVO_IMGUI_INCLUDE};${HALVO_IMGUI_INCLUDE}/backends"
  INTERFACE_LINK_LIBRARIES "${HALVO_STB_LIBRARY}")

add_library(halvo_imgui_impl_glfw STATIC ${HALVO_IMGUI_BACKENDS}/imgui_impl_glfw.cpp)
target_link_libraries(halvo_imgui_impl_glfw PUBLIC imgui::imgui glfw)
add_library(imgui::imgui_impl_glfw ALIAS halvo_imgui_impl_glfw)

add_library(halvo_imgui_impl_opengl3 STATIC ${HALVO_IMGUI_BACKENDS}/imgui_impl_opengl3.cpp)
target_link_libraries(halvo_imgui_impl_opengl3 PUBLIC imgui::imgui ${CMAKE_DL_LIBS})
add_library(imgui::imgui_impl_opengl3 ALIAS halvo_imgui_impl_opengl3)
# The backend's own GL loader reads its table of entry points through a union one past the named
# array, which the bounds check of the sanitizer build would stop at every start; the rest stays checked.
if(HALVO_SANITIZE)
  target_compile_options(halvo_imgui_impl_opengl3 PRIVATE -fno-sanitize=bounds)
endif()
