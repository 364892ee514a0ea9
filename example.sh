#!/usr/bin/env bash
# Sets up a fresh Debian machine (as root: installs the build packages), builds libvantrel.so and the
# example host in build/, and runs the host: it loads the library, checks every type in and builds one default
# unit of each, creates every proxy over a loopback channel that prints each request packet, makes the
# component's example call and then calls every method of each component with sample arguments. The
# library's failed-check reports that the host expects are explained in one line; any other is shown in full.
set -euo pipefail
cd "$(dirname "$0")"

. .ci/setup.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target example_host
"$build/examples/example_host" "$build/libvantrel.so"
