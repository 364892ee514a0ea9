# The interface families are described in xidl/*.xidl; tools/xidlc turns them into C++ at build time:
# per description xidl/<stem>.h and xidl/<stem>.cpp, plus the shared xidl/extern_types.h and the proxy
# creator table. The outputs follow from the file names alone, so they are known at configure time.
file(GLOB VANTREL_XIDL_DESCRIPTIONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/xidl/*.xidl)
list(SORT VANTREL_XIDL_DESCRIPTIONS)
file(GLOB_RECURSE VANTREL_XIDLC_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/xidlc/xidlc/*.py)
set(VANTREL_XIDL_OUT ${PROJECT_BINARY_DIR}/generated/xidl)
set(VANTREL_XIDL_OUTPUTS ${VANTREL_XIDL_OUT}/proxy_creators.cpp ${VANTREL_XIDL_OUT}/extern_types.h)
foreach(description IN LISTS VANTREL_XIDL_DESCRIPTIONS)
  get_filename_component(stem ${description} NAME_WE)
  list(APPEND VANTREL_XIDL_OUTPUTS ${VANTREL_XIDL_OUT}/${stem}.h ${VANTREL_XIDL_OUT}/${stem}.cpp)
endforeach()
set(VANTREL_XIDL_ORDER_ARGS)
if(EXISTS ${PROJECT_SOURCE_DIR}/xidl/checkin.order)
  set(VANTREL_XIDL_ORDER_ARGS --order ${PROJECT_SOURCE_DIR}/xidl/checkin.order)
endif()
add_custom_command(
  OUTPUT ${VANTREL_XIDL_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/tools/xidlc
          ${Python3_EXECUTABLE} -m xidlc ${VANTREL_XIDL_ORDER_ARGS} --root ${PROJECT_SOURCE_DIR}
          --out ${VANTREL_XIDL_OUT} ${VANTREL_XIDL_DESCRIPTIONS}
  DEPENDS ${VANTREL_XIDL_DESCRIPTIONS} ${VANTREL_XIDLC_SOURCES}
  COMMENT "Generating the interface families from xidl/*.xidl"
  VERBATIM)
target_sources(vantrel_core PRIVATE ${VANTREL_XIDL_OUTPUTS})
