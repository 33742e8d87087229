# shellcheck shell=bash
# Working the Windows window program under Wine as an operator would, on the
# X display in DISPLAY (Xvfb, no window manager), for the scripts that prove
# the Windows programs (scripts/windows-smoke.sh, the zip;
# scripts/windows-install-check.sh, the installation). Sourced after
# scripts/lib.sh; the caller defines fail MESSAGE, which must end the script,
# and work, a scratch folder of its own. Builds the dev tree's edition_layout
# when sourced.
: "${work:?the script that sources wine-window.sh sets work}"

# The places of the edition's controls (tests/support/edition_layout.cpp).
cmake --preset dev >/dev/null
cmake --build --preset dev --target edition_layout >/dev/null
declare -A place
load_layout() { # EDITION
  local name x y width height
  place=()
  while read -r name x y width height; do
    place[$name]="$x $y $width $height"
  done < <(build/dev/tests/edition_layout "$1")
}

# The id of the top-level window titled exactly TITLE (which may hold
# backslashes, as a Windows folder does); fails while there is none.
window_titled() { # TITLE
  local pattern
  # shellcheck disable=SC2001,SC2016  # a class of characters, no expansion
  pattern=$(sed 's/[][\\.*^$(){}?+|]/\\&/g' <<<"$1")
  xdotool search --name "^$pattern\$" 2>/dev/null | head -n 1 | grep .
}

wait_for_window() { # TITLE
  poll 60 window_titled "$1" || fail "no window \"$1\" appeared within 60 s"
}

no_window_titled() { # TITLE
  ! window_titled "$1" >/dev/null
}

# Ctrl+C in WINDOW; succeeds when the clipboard then holds TEXT. What it held
# is left in $work/copied. Without a window manager nobody gives a new window
# the keyboard, so each try hands it over first, and Wine activates the
# window only a few seconds after it shows.
copy_once() { # WINDOW TEXT [PLACE] (a control to click into first)
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  if (($# > 2)); then
    click "$1" "$3"
    xdotool key ctrl+a
  fi
  xdotool key ctrl+c
  sleep 0.5
  (xclip -o -selection clipboard 2>/dev/null || true) | tr -d '\r' >"$work/copied"
  [[ "$(cat "$work/copied")" == *"$2"* ]]
}

copy_until() { # WINDOW TEXT [PLACE]
  poll 30 copy_once "$@"
}

# Clicks the middle of a control, given its place in the window's client area
# as "X Y WIDTH HEIGHT" (without a window manager the X window is the client
# area).
click() { # WINDOW PLACE
  local x y width height
  read -r x y width height <<<"$2"
  xdotool mousemove --window "$1" $((x + width / 2)) $((y + height / 2)) click 1
}

# Types TEXT into the entry field at PLACE, over what it held.
type_into() { # WINDOW PLACE TEXT
  click "$1" "$2"
  xdotool key ctrl+a
  xdotool type --delay 50 "$3"
}

file_reached() { # FILE SIZE
  [[ -f "$1" ]] && (($(stat -c %s "$1") >= $2))
}

wait_for_file_size() { # FILE SIZE
  poll 60 file_reached "$@" || fail "$1 did not reach $2 bytes within 60 s"
}

# In the edition's WINDOW (its layout loaded), whose event folder is FOLDER
# and whose driver reads the worked-example fob: reads start number 12 with
# fob 12. The run log and the export file must then be the expected ones
# (tests/data/expected/EXPECTED_NAME.log and .kor) byte for byte.
read_worked_example_in() { # WINDOW FOLDER EXPECTED_NAME
  local expected="$PWD/tests/data/expected/$3"
  # The first activation loads the event file into the report area.
  copy_until "$1" "Start Control: 0" "${place[reportArea]}" ||
    fail "$3: the event file never showed in the report area"
  type_into "$1" "${place[startNumber]}" 12
  type_into "$1" "${place[fobNumber]}" 12
  click "$1" "${place[readButton]}"
  wait_for_file_size "$2/ibutton.kor" "$(stat -c %s "$expected.kor")"
  wait_for_file_size "$2/ibutton.log" "$(stat -c %s "$expected.log")"
  cmp "$expected.log" "$2/ibutton.log" || fail "$3: run log differs"
  cmp "$expected.kor" "$2/ibutton.kor" || fail "$3: export file differs"
}
