# The XML parser runs beside pugixml, expat and libxml2 on the same packets.
find_package(pugixml REQUIRED)
find_package(EXPAT REQUIRED)
find_package(LibXml2 REQUIRED)
target_link_libraries(bench_xml_parse PRIVATE pugixml::pugixml EXPAT::EXPAT LibXml2::LibXml2)
