# Builds the nng fault switch into a test program: the linker sends the program's calls of these nng
# functions to the wrappers in NngFaults.cpp (the library's own inner calls stay as they are).
function(halvo_test_nng_faults target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/NngFaults.cpp)
  target_link_options(${target} PRIVATE
    "LINKER:--wrap=nng_ctx_open,--wrap=nng_msg_alloc,--wrap=nng_msg_append")
endfunction()
