#!/usr/bin/env bash
# Sets up a fresh Debian machine (as root: installs the build and test packages), builds the library and
# its tests in build/, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  xargs -a .ci/packages apt-get install -y --no-install-recommends
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
