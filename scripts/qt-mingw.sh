#!/usr/bin/env bash
# Builds Qt (qtbase: Core, Gui, Widgets, PrintSupport, Test and the windows
# and offscreen platform plugins) for 64-bit Windows with mingw-w64, from
# Debian's own Qt source, so that the window program can be cross-built.
# Debian 12, as root: installs what is missing on first use.
#
# The result goes to a cache folder outside the tree, one per Qt version:
#   ${VINTOK_QT_CACHE:-~/.cache/vintok-qt-mingw}/<Debian version of qt6-base>
# and is reused when it is there and complete. Prints that folder as its last
# line. Takes about 20 minutes on 2 cores the first time.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
started=$SECONDS
jobs=${VINTOK_QT_JOBS:-2}

# The host Qt runs moc, rcc and uic for the cross build and must be the same
# version as the source, so both come from the same Debian package version.
install_missing_packages cmake ninja-build perl dpkg-dev qt6-base-dev qt6-base-dev-tools \
  g++-mingw-w64-x86-64-posix

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
cache=${VINTOK_QT_CACHE:-$HOME/.cache/vintok-qt-mingw}
prefix="$cache/$version"

# What the target Qt is built with; a cached Qt built with other options is
# built again. Debian's repacked source lacks the Windows tablet headers
# (src/3rdparty/wintab), sqlite and others, hence tablet events and Sql off.
# Only the optional direct2d platform plugin (it needs Direct2D 1.1) is off,
# not Direct2D as such: the DirectWrite font engine that PrintSupport needs
# is built only with it. OpenGL off also needs its dynamic loading (dynamicgl,
# on by default for Windows) off: the windows platform plugin does not build
# with one and without the other.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_opengl=OFF
  -DFEATURE_dynamicgl=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_direct2d1_1=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
)
stamp="$prefix/vintok-build-options.txt"
if [[ -f "$stamp" ]] && [[ "$(cat "$stamp")" == "${options[*]}" ]]; then
  echo "Qt $version for 64-bit Windows: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi

work="$cache/work-$version"
mkdir -p "$work"

# Debian's Qt source (scripts/lib.sh).
source_dir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
if [[ -z "$source_dir" ]]; then
  fetch_debian_source qt6-base "$version" "$work"
  source_dir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
fi

# The tree's own 64-bit toolchain, without what only the tree's programs
# want (cmake/toolchain-mingw-common.cmake).
toolchain="$work/toolchain-mingw-x86_64.cmake"
cat >"$toolchain" <<EOF
set(VINTOK_MINGW_QT_BUILD ON)
include("$PWD/cmake/toolchain-mingw-x86_64.cmake")
EOF

echo "Building Qt $version for 64-bit Windows in $work (-j$jobs)" >&2
build="$work/build"
rm -rf "$prefix"
cmake -G Ninja -S "$source_dir" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; exit 1; }
cmake --install "$build" >"$work/install.log" 2>&1 ||
  { tail -n 40 "$work/install.log" >&2; exit 1; }
echo "${options[*]}" >"$stamp"
rm -rf "$work"
echo "Qt $version for 64-bit Windows: built in $((SECONDS - started)) s into $prefix" >&2
echo "$prefix"
