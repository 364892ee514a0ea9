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

# vantrel_add_allocation_program(name source [FAMILIES|SAMPLES] SHARDS n | ACTS act...): a test program that
# replaces the global allocation functions, which hold for a whole program, so that it is a program of its
# own (vantrel_<name>). ctest runs it side by side: as vantrel.<name>:<shard> with the arguments
# "SHARD SHARDS" for each of n shards, or as vantrel.<name>:<act> with the argument "ACT" for each act.
function(vantrel_add_allocation_program name source)
  cmake_parse_arguments(ARG "FAMILIES;SAMPLES" "SHARDS" "ACTS" ${ARGN})
  set(program vantrel_${name})
  add_executable(${program} ${source})
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_SAMPLES)
    vantrel_link_library_code(${program} SAMPLES)
  elseif(ARG_FAMILIES)
    vantrel_link_library_code(${program} FAMILIES)
  else()
    vantrel_link_library_code(${program})
  endif()
  set(runs)
  if(ARG_SHARDS)
    math(EXPR last_shard "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last_shard})
      add_test(NAME vantrel.${name}:${shard} COMMAND ${program} ${shard} ${ARG_SHARDS})
      list(APPEND runs vantrel.${name}:${shard})
    endforeach()
  endif()
  foreach(act ${ARG_ACTS})
    add_test(NAME vantrel.${name}:${act} COMMAND ${program} ${act})
    list(APPEND runs vantrel.${name}:${act})
  endforeach()
  set_tests_properties(${runs} PROPERTIES ENVIRONMENT "LANG=C")
endfunction()
