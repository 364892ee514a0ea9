# libzip reads the same archive beside our reader. Found by hand: Debian's libzip CMake package names
# tools that libzip-dev does not install.
find_path(LIBZIP_INCLUDE_DIR zip.h REQUIRED)
find_path(LIBZIP_CONF_INCLUDE_DIR zipconf.h PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE} REQUIRED)
find_library(LIBZIP_LIBRARY zip REQUIRED)
target_include_directories(bench_zip PRIVATE ${LIBZIP_INCLUDE_DIR} ${LIBZIP_CONF_INCLUDE_DIR})
target_link_libraries(bench_zip PRIVATE ${LIBZIP_LIBRARY})
