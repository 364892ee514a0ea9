# The example host's report filter, type loop and component loop, called from the tests, and the host itself,
# which a test runs over the library.
target_sources(vantrel_tests PRIVATE ${PROJECT_SOURCE_DIR}/examples/assertion_reports.cpp
  ${PROJECT_SOURCE_DIR}/examples/component_calls.cpp ${PROJECT_SOURCE_DIR}/examples/default_units.cpp
  ${PROJECT_SOURCE_DIR}/examples/example_calls.cpp ${PROJECT_SOURCE_DIR}/examples/loopback_channel.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/example_host_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "VANTREL_EXAMPLE_HOST=\"$<TARGET_FILE:example_host>\"")
add_dependencies(vantrel_tests example_host)
