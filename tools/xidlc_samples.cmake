# The sample calls of every described method and their replies (tools/xidlc/xidlc/emit_samples.py), in a
# library of their own that the example host, the tests and the reply fuzz target link; libvantrel.so never
# holds them. Follows tools/xidlc.cmake, whose descriptions and tables it uses.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/tools/xidlc
          ${Python3_EXECUTABLE} -m xidlc --list-samples ${VANTREL_XIDL_DESCRIPTIONS}
  OUTPUT_VARIABLE VANTREL_SAMPLE_NAMES ERROR_VARIABLE VANTREL_SAMPLE_ERRORS RESULT_VARIABLE VANTREL_SAMPLE_RESULT
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT VANTREL_SAMPLE_RESULT EQUAL 0)
  message(FATAL_ERROR "xidlc could not list the sample calls:\n${VANTREL_SAMPLE_ERRORS}")
endif()
string(REPLACE "\n" ";" VANTREL_SAMPLE_NAMES "${VANTREL_SAMPLE_NAMES}")
list(TRANSFORM VANTREL_SAMPLE_NAMES PREPEND ${VANTREL_XIDL_OUT}/ OUTPUT_VARIABLE VANTREL_SAMPLE_OUTPUTS)
add_custom_command(
  OUTPUT ${VANTREL_SAMPLE_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/tools/xidlc
          ${Python3_EXECUTABLE} -m xidlc ${VANTREL_XIDL_TABLE_ARGS} --root ${PROJECT_SOURCE_DIR}
          --samples ${VANTREL_XIDL_OUT} ${VANTREL_XIDL_DESCRIPTIONS}
  DEPENDS ${VANTREL_XIDL_DESCRIPTIONS} ${VANTREL_XIDL_TABLES} ${VANTREL_XIDLC_SOURCES}
  COMMENT "Generating the sample calls of every described method"
  VERBATIM)
list(FILTER VANTREL_SAMPLE_OUTPUTS INCLUDE REGEX "\\.cpp$")
add_library(vantrel_samples STATIC ${VANTREL_SAMPLE_OUTPUTS})
# Whole, as every program that calls the families links them: one link feature for the library everywhere.
target_link_libraries(vantrel_samples PUBLIC $<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_families>)
# Their headers include the families' generated headers.
add_dependencies(vantrel_samples ${VANTREL_XIDL_TARGET}_generated)
