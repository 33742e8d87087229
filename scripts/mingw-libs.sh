#!/usr/bin/env bash
# Builds the libraries of the command-line tools for 64-bit Windows with
# mingw-w64, from Debian's own source packages (Debian's patches applied), so
# that vintok-results, vintok-board and vintok-sync can be cross-built:
#
#   libxml2        with its CMake build and the tree's own toolchain file
#   libmicrohttpd  without HTTPS (the board serves plain HTTP)
#   libpq          PostgreSQL's client library alone (src/port, src/common
#                  and src/interfaces/libpq, not the server), with its own
#                  SCRAM, without TLS: OpenSSL is not built here
#
# Each is the version of the package that the Linux build uses (libxml2-dev,
# libmicrohttpd-dev, libpq-dev), so both builds of a tool run on the same
# library code. zlib comes ready-made from Debian's libz-mingw-w64-dev, and
# the JSON library nlohmann-json (headers only) is copied from
# nlohmann-json3-dev. Debian 12, as root: installs what is missing on first
# use.
#
# The result goes to a cache folder outside the tree, one per set of versions:
#   ${VINTOK_LIBS_CACHE:-~/.cache/vintok-mingw-libs}/<versions>
# with the DLLs in bin/, and is reused when it is there and complete. Prints
# that folder as its last line. Runs niced, with VINTOK_LIBS_JOBS (2) jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
started=$SECONDS
jobs=${VINTOK_LIBS_JOBS:-2}
renice -n 10 $$ >/dev/null

install_missing_packages cmake ninja-build make perl dpkg-dev pkg-config \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nlohmann-json3-dev \
  libxml2-dev libmicrohttpd-dev libpq-dev

# "SOURCE VERSION" of the Debian source package that built PACKAGE.
source_of() { # PACKAGE
  dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1"
}
read -r xml2_source xml2_version < <(source_of libxml2-dev)
read -r mhd_source mhd_version < <(source_of libmicrohttpd-dev)
read -r pq_source pq_version < <(source_of libpq-dev)
json_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)

cache=${VINTOK_LIBS_CACHE:-$HOME/.cache/vintok-mingw-libs}
prefix="$cache/libxml2-$xml2_version+libmicrohttpd-$mhd_version+libpq-$pq_version+json-$json_version"

# How the libraries are built; a cached set built otherwise is built again.
xml2_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DLIBXML2_WITH_ICONV=OFF
  -DLIBXML2_WITH_LZMA=OFF
  -DLIBXML2_WITH_ZLIB=OFF
  -DLIBXML2_WITH_PYTHON=OFF
  -DLIBXML2_WITH_PROGRAMS=OFF
  -DLIBXML2_WITH_TESTS=OFF
  -DLIBXML2_WITH_HTTP=OFF
  -DLIBXML2_WITH_FTP=OFF
  -DLIBXML2_WITH_MODULES=OFF
)
mhd_options=(
  --enable-shared --disable-static --with-threads=auto --disable-https
  --disable-doc --disable-examples --disable-curl --disable-nls
)
pq_options=(
  --without-readline --without-zlib --without-icu --without-openssl
  --without-ldap --without-gssapi --disable-nls
)
stamp="$prefix/vintok-build-options.txt"
options_text="${xml2_options[*]} | ${mhd_options[*]} | ${pq_options[*]}"
if [[ -f "$stamp" ]] && [[ "$(cat "$stamp")" == "$options_text" ]]; then
  echo "Libraries for 64-bit Windows: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi

work="$cache/work"
rm -rf "$work" "$prefix"
mkdir -p "$work"
log="$work/build.log"

# Runs a build step with its output in the log; shows the log's end if it fails.
step() { # WHAT COMMAND...
  echo "  $1" >&2
  shift
  "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
}

# Unpacks Debian's source of PACKAGE at VERSION into the work folder, else
# the newest other version of it that the archive serves: a mirror may serve
# a security update's binary packages and not its source. Sets source_dir;
# the versions built are kept beside the libraries.
source_dir=""
built_versions=""
unpack_source() { # PACKAGE VERSION
  local version
  for version in "$2" $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -rVu | grep -vxF "$2"); do
    if fetch_debian_source "$1" "$version" "$work" >>"$log" 2>&1; then
      if [[ $version == "$2" ]]; then
        echo "  $1 $version" >&2
      else
        echo "  $1 $version ($2 has no source in the archive)" >&2
      fi
      built_versions+="$1 $version"$'\n'
      source_dir=$(find "$work" -maxdepth 1 -type d -name "$1-*" | head -n 1)
      return 0
    fi
  done
  echo "No source of $1 in the archive (deb-src)" >&2
  exit 1
}

echo "Building libxml2, libmicrohttpd and libpq for 64-bit Windows in $work (-j$jobs)" >&2

# libxml2 with the tree's own toolchain file. What CMake made of that file
# then names the compiler that the two autoconf builds below use.
unpack_source "$xml2_source" "$xml2_version"
xml2_dir=$source_dir
step "configuring libxml2" cmake -G Ninja -S "$xml2_dir" -B "$work/libxml2-build" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-x86_64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${xml2_options[@]}"
step "building libxml2" cmake --build "$work/libxml2-build" --parallel "$jobs"
step "installing libxml2" cmake --install "$work/libxml2-build"
cc=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$work"/libxml2-build/CMakeFiles/*/CMakeCCompiler.cmake)
host=$("$cc" -dumpmachine)

# libmicrohttpd: "auto" takes Windows' own threads on Windows, so that it
# needs no pthread DLL ("w32" itself is refused by its configure).
unpack_source "$mhd_source" "$mhd_version"
mhd_dir=$source_dir
(
  cd "$mhd_dir"
  step "configuring libmicrohttpd" ./configure --host="$host" CC="$cc" --prefix="$prefix" \
    "${mhd_options[@]}"
  step "building libmicrohttpd" make -j"$jobs"
  step "installing libmicrohttpd" make install
)

# libpq and what it is made of, not the server.
unpack_source "$pq_source" "$pq_version"
pq_dir=$source_dir
(
  cd "$pq_dir"
  step "configuring libpq" ./configure --host="$host" CC="$cc" --prefix="$prefix" \
    "${pq_options[@]}"
  step "building libpq" make -j"$jobs" -C src/interfaces/libpq
  step "installing libpq" make -C src/interfaces/libpq install
  # The headers that libpq-fe.h includes.
  install -m 644 src/include/postgres_ext.h src/include/pg_config_ext.h "$prefix/include/"
)

# nlohmann-json: the same headers on every platform.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

echo "$options_text" >"$stamp"
printf '%s' "$built_versions" >"$prefix/vintok-built-from.txt"
rm -rf "$work"
echo "Libraries for 64-bit Windows: built in $((SECONDS - started)) s into $prefix" >&2
echo "$prefix"
