#!/usr/bin/env bash
# Cross-builds the core libraries, the Windows 1-Wire driver binding and the
# core tests for Windows with mingw-w64 and runs them under Wine, together with
# the check of the binding against a stand-in driver DLL. One function per
# Windows tree:
#
#   64-bit (preset mingw64)  built and run under 64-bit Wine on every machine;
#   32-bit (preset mingw)    always built; run under 32-bit Wine where this
#                            machine runs 32-bit programs, else skipped with
#                            one line that says why.
#
# The 64-bit tree also holds the window programs, the window tests and the
# command-line tools (preset mingw64-qt, against Qt for Windows built by
# scripts/qt-mingw.sh and the tools' libraries built by scripts/mingw-libs.sh,
# each once and then taken from its cache): the window tests run under Wine
# on Qt's offscreen platform, then the programs are packed into the Windows
# zip and the installer (scripts/package-windows.sh), the unpacked zip is
# worked under Wine on a virtual X display (scripts/windows-smoke.sh), its
# tools beside their Linux builds (scripts/windows-tools-check.sh), and the
# installer installs, is worked from the Start menu and uninstalls in a
# fresh prefix (scripts/windows-install-check.sh). VINTOK_SKIP_QT=1 leaves the
# window programs and the tools out (one line says so) and builds the plain
# mingw64 tree.
#
# Some kernels are built with 32-bit emulation but have it switched off at
# boot; there even Wine's 32-bit loader cannot start. That is probed once by
# starting that loader. VINTOK_WINE32_LOADER names another program to probe
# instead (for testing this script: a file that is no program for this machine).
#
# Debian 12, as root: installs what is missing on first use (the packages
# that scripts/lib.sh lists, which scripts/install-deps.sh installs for CI).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
started=$SECONDS

readonly wine32_loader=${VINTOK_WINE32_LOADER:-/usr/lib/wine/wine}
runs_32bit=0       # set by probe_32bit_programs, once
wine32_refusal=""  # why not, when not

# --- Wine --------------------------------------------------------------------

# The shared Wine prefix (scripts/lib.sh), made anew when it cannot serve
# this machine's checks.
start_wine() {
  use_wine_prefix
  local unfit
  unfit=$(unfit_wine_prefix)
  if [[ -n "$unfit" ]]; then
    echo "Removing the Wine prefix $WINEPREFIX: $unfit"
    rm -rf "$WINEPREFIX"
  fi
  create_wine_prefix
  # One Wine server for all test programs instead of one per program; ended
  # when this script ends. Its helper processes are started here, away from
  # ctest: they would inherit a test's output pipe and ctest would wait for
  # them until its timeout.
  wineserver -p || true  # one may already be serving this prefix
  trap 'wineserver -k 2>/dev/null || true; stop_display' EXIT
  "$wine64_loader" cmd /c exit </dev/null >/dev/null 2>&1
}

# Says why an existing prefix cannot serve this machine's checks, if it cannot.
unfit_wine_prefix() {
  [[ -f "$WINEPREFIX/system.reg" ]] || return 0
  if ! grep -qx '#arch=win64' "$WINEPREFIX/system.reg"; then
    echo "it is for 32-bit programs only"
  elif ((runs_32bit)) && [[ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]]; then
    echo "it was made where 32-bit programs could not run"
  fi
}

# Succeeds when this machine runs 32-bit programs: Wine's 32-bit loader is
# one. When the kernel refuses to start it (status 126, e.g. "Exec format
# error" with 32-bit emulation switched off), sets wine32_refusal to the
# error text and fails. Any other failure is a broken installation and stops
# the check.
probe_32bit_programs() {
  local output status=0
  output=$("$wine32_loader" --version 2>&1) || status=$?
  ((status == 0)) && return 0
  if ((status == 126)); then
    # bash names itself and the line first: keep the program and the error.
    wine32_refusal=$(tail -n 1 <<<"$output" | sed -E 's/^.*line [0-9]+: //')
    return 1
  fi
  echo "Wine's 32-bit loader $wine32_loader failed with status $status:" >&2
  echo "$output" >&2
  exit 1
}

# An X display of its own (Xvfb) for the window programs under Wine, started
# before the Wine server so that every Wine process of the check has it.
xvfb_pid=""
start_display() {
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  poll 10 test -s "$display_file" || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
}

stop_display() {
  [[ -z "$xvfb_pid" ]] || kill "$xvfb_pid" 2>/dev/null || true
}

# --- The Windows trees -------------------------------------------------------

check_windows_64bit() {
  local preset=mingw64
  if [[ -n "${VINTOK_SKIP_QT:-}" ]]; then
    echo "Windows check: window programs SKIPPED (VINTOK_SKIP_QT is set); core tree only."
  else
    VINTOK_QT_MINGW=$(bash scripts/qt-mingw.sh)
    VINTOK_MINGW_LIBS=$(bash scripts/mingw-libs.sh)
    export VINTOK_QT_MINGW VINTOK_MINGW_LIBS
    preset=mingw64-qt
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j2
  echo "Windows check: 64-bit tree built, $((SECONDS - started)) s so far"
  ctest --preset "$preset" --timeout 300
  # The INI reader against Windows' GetPrivateProfileStringA, asked by a
  # 64-bit probe in this Wine prefix.
  bash scripts/ini-wine-check.sh
  [[ "$preset" == mingw64-qt ]] || return 0
  bash scripts/package-windows.sh "build/$preset"
  # The zip as a user gets it: unpacked into an empty folder.
  local unpacked=build/windows/unpacked
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  unzip -q build/windows/vintok32-win64.zip -d "$unpacked"
  bash scripts/windows-smoke.sh "$unpacked" "build/$preset/tests/windows/driver/IBFS64.DLL"
  bash scripts/windows-tools-check.sh "$unpacked" "build/$preset/tests/windows/append_block.exe"
  bash scripts/windows-install-check.sh build/windows/vintok32-setup.exe \
    "build/$preset/tests/windows/driver/IBFS64.DLL"
}

check_windows_32bit() {
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw -j2
  echo "Windows check: 32-bit tree built, $((SECONDS - started)) s so far"
  if ((runs_32bit)); then
    ctest --preset mingw --timeout 300
  else
    echo "Windows check: 32-bit run SKIPPED, this machine does not run 32-bit programs" \
         "($wine32_refusal); the 32-bit tree was built, not run."
  fi
}

install_missing_packages "${windows_check_packages[@]}"
if probe_32bit_programs; then runs_32bit=1; fi
start_display
start_wine
check_windows_64bit
check_windows_32bit
echo "Windows check: passed in $((SECONDS - started)) s"
