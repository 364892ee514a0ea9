# The host's own classes for the host-view test, in a module of their own: there they bear the product's
# class names, which the test program (holding the library's classes of those names) cannot define itself.
add_library(vantrel_host_view_classes MODULE ${CMAKE_CURRENT_LIST_DIR}/host_view_classes.cc)
set_target_properties(vantrel_host_view_classes PROPERTIES CXX_VISIBILITY_PRESET hidden)
add_dependencies(vantrel_tests vantrel_host_view_classes)
# The test looks at objects of the host's classes through declarations of another name, on purpose: the
# sanitizer's check of an object's dynamic class against the static one does not apply there.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/host_view_virtual_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "VANTREL_HOST_VIEW_CLASSES=\"$<TARGET_FILE:vantrel_host_view_classes>\""
  COMPILE_OPTIONS "-fno-sanitize=vptr")
