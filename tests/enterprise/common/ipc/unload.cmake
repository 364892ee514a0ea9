# The library loaded, used and unloaded by a host process of its own (the test program holds the library
# loaded for its whole run, so it cannot show what unloading releases).
add_executable(vantrel_unload_host ${CMAKE_CURRENT_LIST_DIR}/unload_main.cpp)
target_link_libraries(vantrel_unload_host PRIVATE vantrel_runtime ${CMAKE_DL_LIBS})
target_compile_definitions(vantrel_unload_host PRIVATE VANTREL_LIBRARY_PATH="$<TARGET_FILE:vantrel>")
add_dependencies(vantrel_unload_host vantrel)
add_test(NAME vantrel.unload COMMAND vantrel_unload_host $<TARGET_FILE:vantrel>)
