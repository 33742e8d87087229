#!/usr/bin/env bash
# Compares the program's INI reader with the Windows private-profile
# functions: a small Windows program (tests/wine/ini_probe.cpp, built with the
# 64-bit mingw-w64 compiler) asks GetPrivateProfileStringA the questions of
# tests/data/ini/wine/queries.txt under 64-bit Wine, and ini_differential
# (native, dev tree) asks IniFile the same and compares. Fails on any
# difference that tests/data/ini/wine/known_differences.txt does not allow;
# prints that list and the number of queries compared.
#
# Run by scripts/windows-check.sh in its 64-bit part, with that script's Wine
# prefix (WINEPREFIX); on its own it sets up the same prefix. Debian 12,
# as root: installs what is missing on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
started=$SECONDS

readonly data=tests/data/ini/wine
readonly out=build/ini-wine

# The 64-bit compiler and Wine; installed here when missing, so that the
# check also runs on a machine where only the 32-bit Windows tree was built.
install_missing_packages g++-mingw-w64-x86-64-posix wine64

if [[ -z "${WINEPREFIX:-}" ]]; then
  # The prefix of scripts/windows-check.sh.
  use_wine_prefix
  create_wine_prefix
fi

mkdir -p "$out"
# It reads its query table through the program's own disk seam.
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static -I. \
  -o "$out/ini_probe.exe" tests/wine/ini_probe.cpp disk/disk_file_system.cpp disk/file_system.cpp \
  -lshell32 -lole32 -luuid
cmake --preset dev >/dev/null
cmake --build --preset dev --target ini_differential >/dev/null

# The probe names the files relative to the fixture folder.
root=$PWD
(cd "$data" && "$wine64_loader" "$root/$out/ini_probe.exe" queries.txt . \
  </dev/null >"$root/$out/answers.txt")
build/dev/tests/wine/ini_differential "$data/queries.txt" "$data" "$out/answers.txt" \
  "$data/known_differences.txt"
echo "ini-wine-check: passed in $((SECONDS - started)) s"
