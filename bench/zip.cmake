# libzip reads the same archive beside our reader.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(bench_zip PRIVATE PkgConfig::LIBZIP)
