# The description compiler's own tests (Python standard library only).
add_test(NAME xidlc.unittest
  COMMAND ${Python3_EXECUTABLE} -m unittest discover -s tests
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools/xidlc)
