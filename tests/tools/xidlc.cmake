# The description compiler's own tests (Python standard library only).
add_test(NAME xidlc.unittest
  COMMAND ${Python3_EXECUTABLE} -m unittest discover -s tests
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools/xidlc)
# A scratch project through tools/xidlc.cmake: one description's edit recompiles its unit only, a
# comment-only edit compiles nothing (judged from what Ninja runs).
if(CMAKE_GENERATOR MATCHES "Ninja")
  add_test(NAME xidlc.rebuild
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/xidlc/tests/rebuild_check.py
            --source ${PROJECT_SOURCE_DIR} --cmake ${CMAKE_COMMAND} --ninja ${CMAKE_MAKE_PROGRAM}
            --cxx ${CMAKE_CXX_COMPILER} --include ${PROJECT_BINARY_DIR}/generated)
  set_tests_properties(xidlc.rebuild PROPERTIES TIMEOUT 900)
endif()
