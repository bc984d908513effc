# The sanitizer build's runtime options, compiled into every program it makes (see
# sanitizer/DefaultOptions.cpp for what they are and why).
add_library(halvo_sanitizer_options OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer/DefaultOptions.cpp)

# Executable targets defined in `directory` and every folder below it.
function(halvo_programs_below directory result)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  set(programs)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    halvo_programs_below(${folder} below)
    list(APPEND programs ${below})
  endforeach()
  set(${result} ${programs} PARENT_SCOPE)
endfunction()

# Called once every folder has been read: each program gets the options' object file. The test
# "SanitizerOptionsInEveryProgram" checks every program found in the build folder.
function(halvo_give_programs_the_sanitizer_options)
  halvo_programs_below(${PROJECT_SOURCE_DIR} programs)
  foreach(program IN LISTS programs)
    target_sources(${program} PRIVATE $<TARGET_OBJECTS:halvo_sanitizer_options>)
  endforeach()
  if(HALVO_BUILD_TESTS)
    add_test(NAME SanitizerOptionsInEveryProgram
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DBUILD_DIR=${PROJECT_BINARY_DIR}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckSanitizerOptions.cmake)
    set_tests_properties(SanitizerOptionsInEveryProgram PROPERTIES LABELS unit)
  endif()
endfunction()
