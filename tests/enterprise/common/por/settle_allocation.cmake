# Holders filled in bulk that meet a failed allocation (adding, settling, destroyed while filled), in a
# program of its own: it replaces the global allocation functions, which hold for a whole program.
add_executable(vantrel_por_settle_allocation ${CMAKE_CURRENT_LIST_DIR}/settle_allocation_main.cpp)
target_link_libraries(vantrel_por_settle_allocation PRIVATE
  vantrel_test_setup $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_runtime>)
add_test(NAME vantrel.por_settle_allocation COMMAND vantrel_por_settle_allocation)
