# OpenSSL's Blowfish is the independent judge of our cipher; it is linked into the tests only.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(vantrel_test_setup INTERFACE OpenSSL::Crypto)
