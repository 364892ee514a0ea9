# The description compiler's own tests (Python standard library only).
add_test(NAME xidlc.unittest
  COMMAND ${Python3_EXECUTABLE} -m unittest discover -s ${PROJECT_SOURCE_DIR}/tools/xidlc/tests -t ${PROJECT_SOURCE_DIR}/tools/xidlc)
