# Watches that meet a failed allocation, in a program of its own: it replaces the global allocation
# functions, which hold for a whole program.
# Its forked children are run by the tests' process helpers.
add_executable(vantrel_notify_allocation ${CMAKE_CURRENT_LIST_DIR}/notify_allocation_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process.cpp)
target_link_libraries(vantrel_notify_allocation PRIVATE
  vantrel_test_setup $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_runtime>)
add_test(NAME vantrel.notify_allocation COMMAND vantrel_notify_allocation)
