# The disk manager's view written and read: it calls a family, so it links the generated families.
vantrel_add_bench(bench_disk_view FAMILIES ${CMAKE_CURRENT_SOURCE_DIR}/disk_view/view.cpp)
