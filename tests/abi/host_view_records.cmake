# The records test sets and reads the members of a library-made condition through the host's declaration of
# its class, on purpose: the sanitizer's check of an object's dynamic class against the static one does not
# apply there.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/host_view_records_test.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-sanitize=vptr")
