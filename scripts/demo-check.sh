#!/usr/bin/env bash
# Checks that the demo without a display shows the whole window over VNC:
# starts scripts/demo.sh on a free port with the tree built already, takes a
# frame from its VNC server and compares the lit rectangle (the screen has no
# desktop, so everything not black is the window) with the window's size.
# scripts/demo-check.sh BUILD_DIR [--earlier]
set -euo pipefail
build_dir="$(realpath "$1")"
shift
cd "$(dirname "$0")/.."
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
frame="$(mktemp --suffix=.ppm)"
log="$(mktemp)"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VINTOK_BUILD_DIR="$build_dir" VNC_PORT="$port" \
  bash scripts/demo.sh "$@" >"$log" 2>&1 &
demo=$!
trap 'kill "$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true; rm -f "$frame" "$log"' EXIT
edition=current
[ "${1:-}" = "--earlier" ] && edition=earlier
# The window's designed size, from the edition's layout.
size="$("$build_dir/tests/edition_layout" "$edition" | awk '$1 == "window" { print $4 "x" $5 }')"
# The window comes up and paints a little after the server answers: take
# frames until it shows, for up to 20 seconds on a busy machine.
python3 scripts/vnc_frame.py 127.0.0.1 "$port" --wait 30 >/dev/null
for _ in $(seq 20); do
  result="$(python3 scripts/vnc_frame.py 127.0.0.1 "$port" --save "$frame")"
  grep -Eq "^window [0-9]+,[0-9]+ $size\$" <<<"$result" && break
  sleep 1
done
echo "$result"
grep -q "port $port" "$log" || { echo "the demo did not say where to look"; cat "$log"; exit 1; }
if ! grep -Eq "^window [0-9]+,[0-9]+ $size\$" <<<"$result"; then
  echo "expected the whole $size window on the VNC screen"
  cat "$log"
  exit 1
fi
