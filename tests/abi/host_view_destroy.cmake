# Library-made contexts and analyses destroyed through the host's declarations, in a program of its own: it
# replaces the global allocation functions, which hold for a whole program. Like the host-view test it looks
# at the library's objects through declarations of another name (no dynamic class check there).
add_executable(vantrel_host_view_destroy ${CMAKE_CURRENT_LIST_DIR}/host_view_destroy_main.cpp)
target_link_libraries(vantrel_host_view_destroy PRIVATE vantrel_test_setup vantrel_families)
add_dependencies(vantrel_host_view_destroy vantrel_families_generated)
target_compile_options(vantrel_host_view_destroy PRIVATE -fno-sanitize=vptr)
add_test(NAME vantrel.host_view_destroy COMMAND vantrel_host_view_destroy)
