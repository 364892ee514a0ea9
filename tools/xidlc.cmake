# The interface families are described in xidl/*.xidl; tools/xidlc turns them into C++ at build time:
# per description xidl/<stem>.h and xidl/<stem>.cpp (with xidl/<stem>.2.cpp, ... for every further 40 types,
# so that one compile stays small), plus the shared xidl/extern_types.h, the proxy creator table and the
# check-in table.
# The generator rewrites only outputs whose text changes and Ninja restats custom commands, so an edit to
# one description recompiles that description's units only, and a comment-only edit compiles nothing.
if(NOT VANTREL_XIDL_TARGET)
  set(VANTREL_XIDL_TARGET vantrel_families)  # the library the generated sources go into
endif()
file(GLOB VANTREL_XIDL_DESCRIPTIONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/xidl/*.xidl)
list(SORT VANTREL_XIDL_DESCRIPTIONS)
file(GLOB_RECURSE VANTREL_XIDLC_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/xidlc/xidlc/*.py)
set(VANTREL_XIDL_OUT ${PROJECT_BINARY_DIR}/generated/xidl)
# The generator names its outputs from the descriptions alone; CMake asks it now, and again whenever a
# description changes (a reconfigure of well under a second), so the build always compiles every unit.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/tools/xidlc
          ${Python3_EXECUTABLE} -m xidlc --list ${VANTREL_XIDL_DESCRIPTIONS}
  OUTPUT_VARIABLE VANTREL_XIDL_NAMES ERROR_VARIABLE VANTREL_XIDL_ERRORS RESULT_VARIABLE VANTREL_XIDL_RESULT
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT VANTREL_XIDL_RESULT EQUAL 0)
  message(FATAL_ERROR "xidlc could not read the descriptions:\n${VANTREL_XIDL_ERRORS}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTREL_XIDL_DESCRIPTIONS} ${VANTREL_XIDLC_SOURCES})
string(REPLACE "\n" ";" VANTREL_XIDL_NAMES "${VANTREL_XIDL_NAMES}")
list(TRANSFORM VANTREL_XIDL_NAMES PREPEND ${VANTREL_XIDL_OUT}/ OUTPUT_VARIABLE VANTREL_XIDL_OUTPUTS)
# The tables the descriptions must agree with: the proxied components and, once it exists, the check-in order.
set(VANTREL_XIDL_TABLES ${PROJECT_SOURCE_DIR}/enterprise/common/ipc/components.tsv)
set(VANTREL_XIDL_TABLE_ARGS --components ${PROJECT_SOURCE_DIR}/enterprise/common/ipc/components.tsv)
if(EXISTS ${PROJECT_SOURCE_DIR}/xidl/checkin.order)
  list(APPEND VANTREL_XIDL_TABLES ${PROJECT_SOURCE_DIR}/xidl/checkin.order)
  list(APPEND VANTREL_XIDL_TABLE_ARGS --order ${PROJECT_SOURCE_DIR}/xidl/checkin.order)
endif()
add_custom_command(
  OUTPUT ${VANTREL_XIDL_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/tools/xidlc
          ${Python3_EXECUTABLE} -m xidlc ${VANTREL_XIDL_TABLE_ARGS} --root ${PROJECT_SOURCE_DIR}
          --out ${VANTREL_XIDL_OUT} ${VANTREL_XIDL_DESCRIPTIONS}
  DEPENDS ${VANTREL_XIDL_DESCRIPTIONS} ${VANTREL_XIDL_TABLES} ${VANTREL_XIDLC_SOURCES}
  COMMENT "Generating the interface families from xidl/*.xidl"
  VERBATIM)
target_sources(${VANTREL_XIDL_TARGET} PRIVATE ${VANTREL_XIDL_OUTPUTS})
# The generation step alone, for programs that compile a few generated units or include their headers
# without linking the whole families library.
if(NOT TARGET ${VANTREL_XIDL_TARGET}_generated)
  add_custom_target(${VANTREL_XIDL_TARGET}_generated DEPENDS ${VANTREL_XIDL_OUTPUTS})
endif()
