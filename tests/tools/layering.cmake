# Each layer of the library includes only its own layer and the ones below it; the check and its own tests.
add_test(NAME layering.check
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/layering/check_layers.py --root ${PROJECT_SOURCE_DIR})
add_test(NAME layering.unittest
  COMMAND ${Python3_EXECUTABLE} -m unittest discover -s tests
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools/layering)
