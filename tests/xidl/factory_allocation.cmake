# Every type factory of the check-in with each of its allocations failing in turn, in a program of its own:
# it replaces the global allocation functions, which hold for a whole program. The types are split into
# shards that ctest runs side by side.
add_executable(vantrel_factory_allocation ${CMAKE_CURRENT_LIST_DIR}/factory_allocation_main.cpp)
target_include_directories(vantrel_factory_allocation PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vantrel_factory_allocation PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_families>)
set(VANTREL_FACTORY_ALLOCATION_SHARDS 16)
math(EXPR last_shard "${VANTREL_FACTORY_ALLOCATION_SHARDS} - 1")
foreach(shard RANGE ${last_shard})
  add_test(NAME vantrel.factory_allocation:${shard} COMMAND vantrel_factory_allocation ${shard}
    ${VANTREL_FACTORY_ALLOCATION_SHARDS})
  set_tests_properties(vantrel.factory_allocation:${shard} PROPERTIES ENVIRONMENT "LANG=C")
endforeach()
