#!/usr/bin/env bash
# Packs the 64-bit Windows build of the window programs into a portable zip,
# build/windows/vintok32-win64.zip, and the same files into the installer,
# build/windows/vintok32-setup.exe (NSIS, packaging/windows/). Unpacked
# anywhere, the zip runs without an installation (only the vendor's 1-Wire
# driver must be installed).
#
#   vintok32.exe                 the program, with the DLLs it needs beside it
#   vintok-*.exe                 the command-line tools, beside it
#   earlier\vintok32.exe         the earlier edition, with its own copy of them
#   vintok.ini                   a sample event file (also in earlier\)
#   README-Windows.txt
#
# The tools are those the tree builds (command-line-programs.txt, written by
# its configure), so a new tool needs no line here; each comes with the DLLs
# it imports, found in the folders of windows-runtime.txt (Qt's, the
# compiler's, and those of scripts/mingw-libs.sh). README-Windows.txt must
# say how to run each of them, and every tool that it, README.md or docs/
# names for Windows must be in the zip.
#
# usage: scripts/package-windows.sh [BUILD_TREE]
# BUILD_TREE is a built mingw64-qt tree (default build/mingw64-qt). Never
# packs the stand-in driver DLL of the tests. Needs makensis (Debian: nsis).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/mingw64-qt}
triple=x86_64-w64-mingw32
out=build/windows
stage="$out/vintok32-win64"
zip_file="$out/vintok32-win64.zip"
installer="$out/vintok32-setup.exe"
installation="$out/vintok32-setup"
# The installation's folders below the one the user chooses.
readonly programs_folder=bin earlier_folder=earlier

runtime="$tree/windows-runtime.txt"
[[ -f "$runtime" ]] || {
  echo "No $runtime: configure and build the mingw64-qt preset first" >&2
  exit 1
}
mapfile -t dll_dirs < <(sed -n 's/^dlls //p' "$runtime")
plugins_dir=$(sed -n 's/^plugins //p' "$runtime")
mapfile -t tools <"$tree/command-line-programs.txt"

fail() {
  echo "Windows package: $*" >&2
  exit 1
}

# The file in FOLDER named NAME in any case, as Windows finds it: a program
# may import "LIBPQ.dll" from libpq.dll.
file_named() { # FOLDER NAME
  find "$1" -maxdepth 1 -type f -iname "$2" -print -quit
}

# Copies the DLLs that FILE needs, and those they need in turn, from the
# folders of windows-runtime.txt into FOLDER; Windows' own DLLs are in none
# of them.
copy_needed_dlls() { # FOLDER FILE
  local name dir found
  while read -r name; do
    [[ -z "$(file_named "$1" "$name")" ]] || continue
    for dir in "${dll_dirs[@]}"; do
      found=$(file_named "$dir" "$name")
      if [[ -n "$found" ]]; then
        cp "$found" "$1/"
        copy_needed_dlls "$1" "$1/$(basename "$found")"
        break
      fi
    done
  done < <("$triple-objdump" -p "$2" | sed -n 's/^\s*DLL Name: //p')
}

# One program folder: the program, Qt's windows platform plugin and its
# native widget style (found beside the program), and every DLL they need.
stage_program() { # PROGRAM FOLDER
  mkdir -p "$2/platforms" "$2/styles"
  cp "$1" "$2/vintok32.exe"
  cp "$plugins_dir/platforms/qwindows.dll" "$2/platforms/"
  cp "$plugins_dir/styles/qwindowsvistastyle.dll" "$2/styles/"
  local file
  for file in "$2/vintok32.exe" "$2/platforms/qwindows.dll" "$2/styles/qwindowsvistastyle.dll"; do
    copy_needed_dlls "$2" "$file"
  done
  cp examples/vintok.ini "$2/vintok.ini"
}

# Each command-line tool beside the current edition's program, with the DLLs
# it needs that are not there yet.
stage_tools() { # FOLDER
  local tool
  for tool in "${tools[@]}"; do
    cp "$tool" "$1/"
    copy_needed_dlls "$1" "$1/$(basename "$tool")"
  done
}

# README-Windows.txt says how to run every tool in FOLDER, and no README or
# page of docs/ names a tool for Windows that FOLDER lacks.
check_tools_told() { # FOLDER
  local tool name
  for tool in "${tools[@]}"; do
    name=$(basename "$tool")
    grep -qF "$name" scripts/README-Windows.txt ||
      fail "README-Windows.txt does not say how to run $name"
  done
  while read -r name; do
    [[ -f "$1/$name" ]] || fail "a README or docs page names $name, which this tree does not build"
  done < <(grep -ohE 'vintok-[a-z0-9-]+\.exe' scripts/README-Windows.txt README.md docs/*.md | sort -u)
}

rm -rf "$stage" "$zip_file"
mkdir -p "$stage"
stage_program "$tree/vintok32.exe" "$stage"
stage_tools "$stage"
stage_program "$tree/earlier/vintok32.exe" "$stage/earlier"
find "$stage" -name '*.exe' -exec "$triple-strip" --strip-all {} +
find "$stage" -name '*.dll' -exec "$triple-strip" --strip-unneeded {} +
# Windows text: CR LF line ends.
sed 's/$/\r/' scripts/README-Windows.txt >"$stage/README-Windows.txt"

check_tools_told "$stage"
if find "$stage" -iname 'IBFS*.DLL' | grep -q .; then
  fail "a driver library got into the package"
fi
(cd "$stage" && zip -q -r -X "../$(basename "$zip_file")" .)
echo "Windows package: $zip_file ($(stat -c %s "$zip_file") bytes)"

# --- The installer -------------------------------------------------------------

# The installed files as they lie once installed, made from the zip's: the
# current edition's program with the tools in bin\, the earlier edition in
# earlier\, the sample event file in share\vintok32\ beside them, where an
# installed program takes it from (config::SampleEventFile), and the README
# at the top. An installed program never reads a vintok.ini beside itself,
# so none lies there. The marker and the uninstaller are the installer's.
stage_installation() {
  local programs="$installation/$programs_folder"
  rm -rf "$installation"
  mkdir -p "$programs" "$installation/share/vintok32"
  cp -r "$stage/." "$programs/"
  mv "$programs/earlier" "$installation/$earlier_folder"
  mv "$programs/vintok.ini" "$installation/share/vintok32/"
  rm "$installation/$earlier_folder/vintok.ini"
  mv "$programs/README-Windows.txt" "$installation/"
  sed 's/$/\r/' packaging/windows/vintok-prompt.cmd >"$programs/vintok-prompt.cmd"
}

# A path below the installation as NSIS names it below $INSTDIR: "./bin/x"
# becomes "$INSTDIR\bin\x".
installed_path() { # PATH
  local path=${1#.}
  # shellcheck disable=SC2016  # NSIS's variable
  printf '$INSTDIR%s' "${path//\//\\}"
}

# The macros InstallFiles and UninstallFiles of packaging/windows/: every
# file of the installation, one by one, so that the uninstaller deletes
# exactly those and then only the folders they leave empty.
write_file_macros() { # NSH_FILE
  local folder file root
  root=$(realpath "$installation")
  {
    echo '!macro InstallFiles'
    while read -r folder; do
      echo "  SetOutPath \"$(installed_path "$folder")\""
      while read -r file; do
        echo "  File \"$root/${file#./}\""
      done < <(cd "$installation" && find "$folder" -mindepth 1 -maxdepth 1 -type f | sort)
    done < <(cd "$installation" && find . -type d | sort)
    echo '!macroend'
    echo '!macro UninstallFiles'
    while read -r file; do
      echo "  Delete \"$(installed_path "$file")\""
    done < <(cd "$installation" && find . -type f | sort)
    while read -r folder; do
      echo "  RMDir \"$(installed_path "$folder")\""
    done < <(cd "$installation" && find . -mindepth 1 -type d | sort -r)
    echo '!macroend'
  } >"$1"
}

command -v makensis >/dev/null || fail "makensis is missing (Debian: nsis)"
[[ -f "$tree/vintok32-setup.nsi" ]] || fail "no $tree/vintok32-setup.nsi: configure the tree again"
stage_installation
write_file_macros "$out/vintok32-setup-files.nsh"
rm -f "$installer"
makensis -V2 -WX -DFILES="$(realpath "$out/vintok32-setup-files.nsh")" \
  -DPROGRAMS="$programs_folder" -DEARLIER="$earlier_folder" -DOUTFILE="$(realpath "$out")/$(basename "$installer")" \
  "$tree/vintok32-setup.nsi" || fail "makensis could not build the installer"
echo "Windows package: $installer ($(stat -c %s "$installer") bytes)"
