# The event proxy's destruction, Shutdown and notifications with each of their allocations failing in turn,
# each act a test of its own.
vantrel_add_allocation_program(event_allocation ${CMAKE_CURRENT_LIST_DIR}/event_allocation_main.cpp FAMILIES
  ACTS destruction shutdown notification notification-removes-itself notification-shuts-down
  notification-destroys lone-notification-removes-itself)
