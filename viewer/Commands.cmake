# The command messages and the fourteen commands, part of halvo_viewer (so also of the client).
# The schema is compiled by the native flatc at build time, in both builds; the flatbuffers headers
# come from the system natively and from the cross prefix in the Windows build.
find_program(HALVO_FLATC flatc REQUIRED)
find_path(HALVO_FLATBUFFERS_INCLUDE_DIR flatbuffers/flatbuffers.h REQUIRED)

set(halvo_messages_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(halvo_messages_header ${halvo_messages_dir}/viewer/CommandMessages_generated.h)
add_custom_command(OUTPUT ${halvo_messages_header}
  COMMAND ${HALVO_FLATC} --cpp --scoped-enums -o ${halvo_messages_dir}/viewer ${CMAKE_CURRENT_LIST_DIR}/CommandMessages.fbs
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/CommandMessages.fbs
  COMMENT "Compiling the command messages' schema")
add_custom_target(halvo_command_messages_header DEPENDS ${halvo_messages_header})

# The generated header and the flatbuffers headers, for everything that reads or writes a message.
add_library(halvo_command_messages INTERFACE)
target_include_directories(halvo_command_messages SYSTEM INTERFACE ${halvo_messages_dir} ${HALVO_FLATBUFFERS_INCLUDE_DIR})
add_dependencies(halvo_command_messages halvo_command_messages_header)

target_sources(halvo_viewer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandMessages.h ${CMAKE_CURRENT_LIST_DIR}/CommandMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewerCommand.h ${CMAKE_CURRENT_LIST_DIR}/ViewerCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewerCommands.h
  ${CMAKE_CURRENT_LIST_DIR}/OpenSceneCommand.h ${CMAKE_CURRENT_LIST_DIR}/OpenSceneCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SceneCommands.h ${CMAKE_CURRENT_LIST_DIR}/SceneCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateCommands.h ${CMAKE_CURRENT_LIST_DIR}/StateCommands.cpp
  ${halvo_messages_header})
target_link_libraries(halvo_viewer PUBLIC halvo_command_messages)

# The command fuzzer (clang with libFuzzer; tools/fuzz-commands.sh builds it) and its seed writer.
option(HALVO_BUILD_COMMAND_FUZZER "Build the command fuzzer (needs clang)" OFF)
if(HALVO_BUILD_COMMAND_FUZZER)
  add_executable(halvo_commands_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/CommandFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz/FuzzScene.h)
  target_link_libraries(halvo_commands_fuzz PRIVATE halvo_viewer)
  target_link_options(halvo_commands_fuzz PRIVATE -fsanitize=fuzzer)
  halvo_project_target(halvo_commands_fuzz)
  add_executable(halvo_commands_make_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/MakeSeeds.cpp)
  target_link_libraries(halvo_commands_make_seeds PRIVATE halvo_viewer)
  target_link_options(halvo_commands_make_seeds PRIVATE -fsanitize=fuzzer-no-link)
  halvo_project_target(halvo_commands_make_seeds)
endif()
