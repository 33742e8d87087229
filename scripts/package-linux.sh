#!/usr/bin/env bash
# Builds the Debian package of the reader: build/package/vintok32_<version>_<arch>.deb
# (CPack's DEB generator, Depends from dpkg-shlibdeps), checks it with lintian
# (no errors allowed) and its menu entries with desktop-file-validate, and
# prints the package's path last. Debian 12; needs scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's hardening flags, as a package built by dpkg-buildpackage gets them.
# CMake takes them from the environment at the first configure of the tree.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/vintok32_*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/vintok32_*.deb)
desktop-file-validate packaging/*.desktop
# lintian exits non-zero on errors; warnings are printed for the reader.
lintian --fail-on error "$deb" >&2
echo "$deb"
