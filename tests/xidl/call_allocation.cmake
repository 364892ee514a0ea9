# Every described method's request written and its reply read with each allocation failing in turn, the
# methods split into shards.
vantrel_add_allocation_program(call_allocation ${CMAKE_CURRENT_LIST_DIR}/call_allocation_main.cpp SAMPLES
  SHARDS 4)
