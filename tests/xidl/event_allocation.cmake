# The event proxy's destruction, Shutdown and notifications with each of their allocations failing in turn,
# in a program of its own: it replaces the global allocation functions, which hold for a whole program.
# Each act is a test of its own, so that ctest runs them side by side.
add_executable(vantrel_event_allocation ${CMAKE_CURRENT_LIST_DIR}/event_allocation_main.cpp)
target_include_directories(vantrel_event_allocation PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vantrel_event_allocation PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_families>)
foreach(act destruction shutdown notification notification-removes-itself notification-shuts-down
    notification-destroys)
  add_test(NAME vantrel.event_allocation:${act} COMMAND vantrel_event_allocation ${act})
  set_tests_properties(vantrel.event_allocation:${act} PROPERTIES ENVIRONMENT "LANG=C")
endforeach()
