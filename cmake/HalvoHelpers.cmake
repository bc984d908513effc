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

# A GoogleTest executable registered with CTest; every test carries the given labels. In the Windows
# build the tests run under Wine and also carry the label "wine"; their cases are listed when CTest
# starts (one Wine start per executable) rather than at build time. Message boxes never wait for
# a user in tests (see ShowMessageBox in platform/Platform.h). TEST_PREFIX goes before every case's
# name, for programs that run the same cases as another one (on another backend). RESOURCE_LOCK
# names a resource that the cases hold alone (for example the viewer's single-instance lock).
function(halvo_add_test name)
  cmake_parse_arguments(ARG "" "TEST_PREFIX;RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} halvo_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  halvo_project_target(${name})
  include(GoogleTest)
  set(labels ${ARG_LABELS})
  set(discovery DISCOVERY_TIMEOUT 60)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    list(PREPEND labels wine)
    set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  endif()
  if(ARG_TEST_PREFIX)
    list(APPEND discovery TEST_PREFIX ${ARG_TEST_PREFIX})
  endif()
  gtest_discover_tests(${name} ${discovery} TEST_LIST ${name}_cases
    PROPERTIES ENVIRONMENT "HALVO_MESSAGEBOX_ANSWER=default")
  # Labels are set by a script of our own once the cases are known: a list value given through
  # PROPERTIES above would be split into separate arguments.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_script}
    "if(${name}_cases)\n  set_tests_properties(\${${name}_cases} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  if(ARG_RESOURCE_LOCK)
    file(APPEND ${label_script}
      "if(${name}_cases)\n  set_tests_properties(\${${name}_cases} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})\nendif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# Copies the repository's resources folder (shader sources, overlay images) to "Resources" beside a
# program, where the resource manager looks by default. The copy is redone whenever a resource
# file changes, not only when the program is linked again.
function(halvo_copy_resources target)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources $<TARGET_FILE_DIR:${target}>/Resources
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files}
    COMMENT "Copying resources beside ${target}")
  add_custom_target(${target}_resources DEPENDS ${stamp})
  add_dependencies(${target} ${target}_resources)
endfunction()

# Runs a GL test program once more with no display to connect to: every test that needs a
# window must fail with the fixture's message, and none may crash the program.
function(halvo_add_no_display_test target)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_test(NAME ${target}_without_display
    COMMAND ${CMAKE_COMMAND} -DTEST_PROGRAM=$<TARGET_FILE:${target}>
            -P ${PROJECT_SOURCE_DIR}/cmake/RunWithoutDisplay.cmake)
  set_tests_properties(${target}_without_display PROPERTIES LABELS unit)
endfunction()

# The simulated display runtime's install folder inside the build tree, laid out as the maker's
# installer lays out its own: the runtime library sits in its "lib" folder.
set(HALVO_DISPLAY_RUNTIME_DIR "${PROJECT_BINARY_DIR}/Program Files/Corvane Corporation/Orvel Display")
# The plug-in's install folder in the same simulated "Program Files": the client, and the viewer in
# its "viewer" subfolder, where the client looks for it.
set(HALVO_PLUGIN_DIR "${PROJECT_BINARY_DIR}/Program Files/Corvane/OrvelDisplayPluginZbr")
set(HALVO_DISPLAY_RUNTIME_REGISTRY_KEY "SOFTWARE\\Corvane Corporation\\Orvel Display")

# Makes `target` find the simulated display runtime with no set-up: the runtime is built with it and,
# on POSIX, the registry stand-in file "registry.ini" beside the program names the install folder
# (value "Path", ending in a separator). On Windows the registry itself is read; under Wine the
# test "halvo_display_runtime_registry" writes it with `wine reg add` as the CTest fixture
# "display_runtime_registry" (tests that are not GoogleTest cases of `target` require it themselves).
function(halvo_use_display_runtime target)
  add_dependencies(${target} holo_runtime)
  if(NOT WIN32)
    set(file "${PROJECT_BINARY_DIR}/registry.ini")
    file(CONFIGURE OUTPUT "${file}"
      CONTENT "# Written by the build: where the simulated display runtime is installed.\n${HALVO_DISPLAY_RUNTIME_REGISTRY_KEY}\tPath\t${HALVO_DISPLAY_RUNTIME_DIR}/\n")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${file}" "$<TARGET_FILE_DIR:${target}>/registry.ini"
      VERBATIM)
  elseif(CMAKE_CROSSCOMPILING)
    # Under Wine the registry is real: one test writes the value with `wine reg add` (the CTest
    # fixture "display_runtime_registry"); the test cases of `target` require it.
    get_property(registered GLOBAL PROPERTY HALVO_DISPLAY_RUNTIME_REGISTRY_TEST)
    if(NOT registered)
      set_property(GLOBAL PROPERTY HALVO_DISPLAY_RUNTIME_REGISTRY_TEST ON)
      string(REPLACE "/" "\\" windows_dir "Z:${HALVO_DISPLAY_RUNTIME_DIR}/")
      add_test(NAME halvo_display_runtime_registry
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKLM\\${HALVO_DISPLAY_RUNTIME_REGISTRY_KEY}"
                /v Path /t REG_SZ /d "${windows_dir}" /f)
      set_tests_properties(halvo_display_runtime_registry PROPERTIES
        FIXTURES_SETUP display_runtime_registry LABELS "wine;unit")
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_registry.cmake)
    file(WRITE ${script}
      "if(${target}_cases)\n  set_tests_properties(\${${target}_cases} PROPERTIES FIXTURES_REQUIRED display_runtime_registry)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# Places the simulated pad library beside `target`'s executable after every build of it: the
# viewer loads the library by its full path in its own folder, never by a search.
function(halvo_place_padsvc target)
  add_dependencies(${target} padsvc)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:padsvc> $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
