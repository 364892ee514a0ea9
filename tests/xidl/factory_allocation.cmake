# Every type factory of the check-in with each of its allocations failing in turn, the types split into
# shards.
vantrel_add_allocation_program(factory_allocation ${CMAKE_CURRENT_LIST_DIR}/factory_allocation_main.cpp FAMILIES
  SHARDS 16)
