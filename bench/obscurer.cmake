# The obscurer benchmark runs beside OpenSSL's Blowfish.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(bench_obscurer PRIVATE OpenSSL::Crypto)
