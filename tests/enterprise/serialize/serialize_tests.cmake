# The packet tests judge the writer's output with libxml2.
find_package(LibXml2 REQUIRED)
target_link_libraries(vantrel_test_setup INTERFACE LibXml2::LibXml2)
