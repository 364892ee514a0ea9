#!/usr/bin/env bash
# Sets up a fresh Debian machine (as root: installs the build and test packages), builds the library and
# its tests in build/, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

. .ci/setup.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
