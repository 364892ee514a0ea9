# Every described method's request written and its reply read with each allocation failing in turn, in a
# program of its own: it replaces the global allocation functions, which hold for a whole program. The
# methods are split into shards that ctest runs side by side.
add_executable(vantrel_call_allocation ${CMAKE_CURRENT_LIST_DIR}/call_allocation_main.cpp)
target_include_directories(vantrel_call_allocation PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vantrel_call_allocation PRIVATE vantrel_samples)
set(VANTREL_CALL_ALLOCATION_SHARDS 4)
math(EXPR last_shard "${VANTREL_CALL_ALLOCATION_SHARDS} - 1")
foreach(shard RANGE ${last_shard})
  add_test(NAME vantrel.call_allocation:${shard} COMMAND vantrel_call_allocation ${shard}
    ${VANTREL_CALL_ALLOCATION_SHARDS})
  set_tests_properties(vantrel.call_allocation:${shard} PROPERTIES ENVIRONMENT "LANG=C")
endforeach()
