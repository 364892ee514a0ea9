# Sourced by test.sh and example.sh: on a fresh Debian machine, as root, install the packages the build
# and the tests need.
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  xargs -a .ci/packages apt-get install -y --no-install-recommends
fi
