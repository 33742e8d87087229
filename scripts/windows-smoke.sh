#!/usr/bin/env bash
# Works the real Windows window program under 64-bit Wine as an operator
# would, on the X display in DISPLAY (Xvfb), with the stand-in driver DLL as
# IBFS64.DLL beside the program:
#   - each edition reads the worked-example fob (start number 12, fob 12); the
#     run log and the export file must equal the expected files byte for byte;
#   - with no port from the driver the program says "Please set port first"
#     and ends with 0 after OK.
# usage: scripts/windows-smoke.sh PROGRAM_FOLDER STAND_IN_DLL
# PROGRAM_FOLDER holds vintok32.exe and earlier/vintok32.exe with the DLLs
# they need (the unpacked zip); it is copied, not changed. WINEPREFIX and the
# other Wine settings come from the caller.
set -euo pipefail
cd "$(dirname "$0")/.."
program_folder=$(realpath "$1")
stand_in=$(realpath "$2")
data="$PWD/tests/data"
wine64=/usr/lib/wine/wine64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "Windows smoke: FAILED: $*" >&2
  exit 1
}

# A fresh copy of the program folder with the stand-in driver and an event
# file; prints the folder of the edition's program.
prepare() { # NAME EDITION_SUBFOLDER
  local folder="$work/$1"
  cp -r "$program_folder" "$folder"
  cp "$stand_in" "$folder/$2/IBFS64.DLL"
  cp "$data/ini/worked_example.ini" "$folder/$2/vintok.ini"
  echo "$folder/$2"
}

# Waits for a top-level window titled exactly TITLE; prints its id.
wait_for_window() { # TITLE
  local id
  for _ in $(seq 600); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1) || true
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no window \"$1\" appeared within 60 s"
}

# Ctrl+C in WINDOW until the clipboard holds TEXT (prints what it holds):
# without a window manager nobody gives a new window the keyboard, so each
# try hands it over first, and Wine activates the window only a few seconds
# after it shows.
copy_until() { # WINDOW TEXT [X Y] (a place to click first, in the client area)
  local copied=""
  for _ in $(seq 60); do
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    if (($# > 2)); then
      xdotool mousemove --window "$1" "$3" "$4" click 1
      xdotool key ctrl+a
    fi
    xdotool key ctrl+c
    sleep 0.5
    copied=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r') || true
    if [[ "$copied" == *"$2"* ]]; then
      echo "$copied"
      return 0
    fi
  done
  echo "$copied"
  return 1
}

# Clicks the middle of a control, given its place in the window's client area
# (without a window manager the X window is the client area).
click() { # WINDOW X Y WIDTH HEIGHT
  xdotool mousemove --window "$1" $(($2 + $4 / 2)) $(($3 + $5 / 2)) click 1
}

wait_for_file_size() { # FILE SIZE
  for _ in $(seq 600); do
    [[ -f "$1" ]] && (($(stat -c %s "$1") >= $2)) && return 0
    sleep 0.1
  done
  fail "$1 did not reach $2 bytes within 60 s"
}

wait_for_exit() { # PID WHAT
  local status=0
  for _ in $(seq 300); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1" || status=$?
      ((status == 0)) || fail "$2 ended with status $status"
      return 0
    fi
    sleep 0.1
  done
  kill "$1" 2>/dev/null || true
  fail "$2 did not end within 30 s"
}

# One read of the worked example; the places are those of the edition's
# window (app/main_window.cpp).
read_worked_example() { # EDITION_SUBFOLDER EXPECTED_NAME FOBNUM_X EXIT_Y STARTNUM_X STARTNUM_WIDTH
  local folder pid window
  folder=$(prepare "$2" "$1")
  ONEWIRE_SIM_FOB="Z:$data/fobs/worked-example.txt" "$wine64" "$folder/vintok32.exe" \
    >"$work/$2.out" 2>&1 &
  pid=$!
  window=$(wait_for_window KESTRIX)
  # The first activation loads the event file into the report area.
  copy_until "$window" "Start Control: 0" 400 200 >/dev/null ||
    fail "$2: the event file never showed in the report area"
  click "$window" "$5" 424 "$6" 24
  xdotool key ctrl+a
  xdotool type --delay 50 12
  click "$window" "$3" 424 49 24
  xdotool key ctrl+a
  xdotool type --delay 50 12
  click "$window" 448 408 80 41 # Read
  wait_for_file_size "$folder/ibutton.kor" "$(stat -c %s "$data/expected/$2.kor")"
  wait_for_file_size "$folder/ibutton.log" "$(stat -c %s "$data/expected/$2.log")"
  click "$window" 8 "$4" 70 40 # Exit
  wait_for_exit "$pid" "the $2 read"
  cmp "$data/expected/$2.log" "$folder/ibutton.log" || fail "$2: run log differs"
  cmp "$data/expected/$2.kor" "$folder/ibutton.kor" || fail "$2: export file differs"
  echo "Windows smoke: $2 read under Wine, run log and export file as expected"
}

# Without a port the program shows only the box; Ctrl+C copies a Qt message
# box's text on Windows, and Wine hands the clipboard to X.
no_port() {
  local folder pid box copied expected
  folder=$(prepare no-port .)
  env -u ONEWIRE_SIM_FOB "$wine64" "$folder/vintok32.exe" >"$work/no-port.out" 2>&1 &
  pid=$!
  box=$(wait_for_window vintok32)
  expected=$'---------------------------\nvintok32\n---------------------------\nPlease set port first\n---------------------------\nOK   \n---------------------------'
  copied=$(copy_until "$box" "$expected") && [[ "$copied" == "$expected" ]] ||
    fail "the box without a port said: $copied"
  xdotool key Return
  wait_for_exit "$pid" "the run without a port"
  [[ ! -e "$folder/ibutton.log" && ! -e "$folder/ibutton.kor" ]] ||
    fail "the run without a port wrote files"
  echo "Windows smoke: no port, \"Please set port first\" and the program ended"
}

read_worked_example . worked_example 384 417 328 41
read_worked_example earlier worked_example_earlier 376 401 320 25
no_port
