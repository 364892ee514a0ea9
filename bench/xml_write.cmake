# The packet benchmark builds and saves the same tree with pugixml.
find_package(pugixml REQUIRED)
target_link_libraries(bench_xml_write PRIVATE pugixml::pugixml)
