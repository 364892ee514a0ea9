# Reading a log query's reply into the caller's rows: the cost of one row must not grow with the reply.
vantrel_add_bench(bench_log_rows FAMILIES ${CMAKE_CURRENT_LIST_DIR}/log_rows/reply.cpp)
