# vantrel_add_bench(name sources...): a Google Benchmark program linked to the library internals.
function(vantrel_add_bench name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_core> benchmark::benchmark_main)
endfunction()

# vantrel_add_fuzzer(name sources...): a libFuzzer target; its seed corpus is fuzz/corpus/<name>.
function(vantrel_add_fuzzer name)
  add_executable(${name} ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_core>)
  set_property(GLOBAL APPEND PROPERTY VANTREL_FUZZERS ${name})
endfunction()
