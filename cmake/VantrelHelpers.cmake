# The library a bench or fuzz program links: the runtime, whole; with FAMILIES also the generated families,
# for a program that really calls one (building them costs far more than the runtime); with SAMPLES the
# families and their sample calls (tools/xidlc_samples.cmake).
function(vantrel_link_library_code name)
  cmake_parse_arguments(ARG "FAMILIES;SAMPLES" "" "" ${ARGN})
  if(ARG_SAMPLES)
    target_link_libraries(${name} PRIVATE vantrel_samples)
  elseif(ARG_FAMILIES)
    target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_families>)
  else()
    target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_runtime>)
  endif()
endfunction()

# vantrel_collect(group target): `cmake --build --target <group>` builds every program of the group and only
# what they link (CI builds the benchmarks and the fuzz targets that way, without the families).
function(vantrel_collect group target)
  if(NOT TARGET ${group})
    add_custom_target(${group})
  endif()
  add_dependencies(${group} ${target})
endfunction()

# vantrel_add_bench(name [FAMILIES] sources...): a Google Benchmark program linked to the library internals.
function(vantrel_add_bench name)
  cmake_parse_arguments(ARG "FAMILIES" "" "" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  vantrel_link_library_code(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  vantrel_collect(vantrel_benches ${name})
endfunction()

# vantrel_add_fuzzer(name [FAMILIES|SAMPLES] sources...): a libFuzzer target; its seed corpus is fuzz/corpus/<name>.
function(vantrel_add_fuzzer name)
  cmake_parse_arguments(ARG "FAMILIES;SAMPLES" "" "" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  vantrel_link_library_code(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VANTREL_FUZZERS ${name})
  vantrel_collect(vantrel_fuzzers ${name})
endfunction()
