# Shared settings for the project's own targets: strict warnings, treated as errors.
# Third-party headers come in through imported targets, which CMake marks as system headers.
function(halvo_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
endfunction()

# One static library per source folder, named halvo_<name>.
function(halvo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(halvo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(halvo_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(halvo_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  halvo_project_target(halvo_${name})
endfunction()

# A GoogleTest executable registered with CTest; every test carries the given labels.
function(halvo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} halvo_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  halvo_project_target(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
