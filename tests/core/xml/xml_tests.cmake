# expat judges the text parser in the differential test.
find_package(EXPAT REQUIRED)
target_link_libraries(vantrel_test_setup INTERFACE EXPAT::EXPAT)
