# The shared empty texts' mapping seen by a process of its own that loads the library and parses once: made on
# the first parse, not at load, and when refused (an address-space limit) the document is read all the same.
add_executable(vantrel_shared_texts_host ${CMAKE_CURRENT_LIST_DIR}/shared_texts_main.cpp)
target_link_libraries(vantrel_shared_texts_host PRIVATE vantrel_runtime ${CMAKE_DL_LIBS})
add_dependencies(vantrel_shared_texts_host vantrel)
add_test(NAME vantrel.shared_texts COMMAND vantrel_shared_texts_host $<TARGET_FILE:vantrel>)
add_test(NAME vantrel.shared_texts_refused COMMAND vantrel_shared_texts_host $<TARGET_FILE:vantrel> refused)
