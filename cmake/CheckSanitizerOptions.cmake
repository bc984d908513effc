# Every program of the sanitizer build must export its default runtime options, or the runtime never
# sees them. The programs are found in the build folder itself (every ELF executable outside CMake's
# own folders), not taken from the list that handed the options out, so a program that was missed
# there is found here. BUILD_DIR: the build folder; NM: the nm to read them with.
execute_process(
  COMMAND find ${BUILD_DIR} -type f -perm -u+x -not -name *.so -not -name *.so.* -not -path */CMakeFiles/*
  OUTPUT_VARIABLE found RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The build folder ${BUILD_DIR} could not be searched")
endif()
string(REPLACE "\n" ";" found "${found}")
set(programs)
set(missing)
foreach(file IN LISTS found)
  if(file STREQUAL "")
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue() # a script
  endif()
  list(APPEND programs ${file})
  execute_process(COMMAND ${NM} -D --defined-only ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed OR NOT symbols MATCHES "[ \t]T __asan_default_options\n")
    list(APPEND missing ${file})
  endif()
endforeach()
if(NOT programs)
  message(FATAL_ERROR "No program found in ${BUILD_DIR}")
endif()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "Programs without the sanitizer build's default options:\n  ${missing}")
endif()
message(STATUS "Every program in ${BUILD_DIR} carries the sanitizer build's default options")
