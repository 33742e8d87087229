#!/usr/bin/env bash
# Builds the reader and starts it on the simulated 1-Wire port with a sample
# fob and the sample event file: scripts/demo.sh [fob file] [--earlier].
# The program's folder gets a copy of examples/vintok.ini; the run log and
# export file appear beside it. Replace the fob file while the program runs to
# lay another fob on the reader.
#
# On a machine without a desktop the window is served over VNC, on port
# VNC_PORT (default 5900) of a 1440 x 900 screen, on which the window shows in
# full at its designed place. VINTOK_BUILD_DIR names a tree built already
# (the build is then skipped), as the demo's own test does.
set -euo pipefail
fob=""
edition_dir=""
for arg in "$@"; do
  if [ "$arg" = "--earlier" ]; then
    edition_dir="/earlier"
  else
    # A fob file named on the command line, from where the script was called.
    fob="$(realpath -m "$arg")"
  fi
done
cd "$(dirname "$0")/.."
fob="${fob:-$PWD/examples/fob-worked-example.txt}"
if [ -z "${VINTOK_BUILD_DIR:-}" ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev
fi
program="${VINTOK_BUILD_DIR:-build/dev}$edition_dir/vintok32"
cp -n examples/vintok.ini "$(dirname "$program")/vintok.ini" 2>/dev/null || true
echo "Fob on the reader: $fob (ONEWIRE_DEFAULT_PORT=sim:$fob)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # No desktop on this machine: serve the window over VNC instead.
  port="${VNC_PORT:-5900}"
  export QT_QPA_PLATFORM="vnc:size=1440x900:port=$port"
  address="$(hostname -I 2>/dev/null | awk '{print $1}')"
  echo "No display: the window is served over VNC (no password), screen 1440 x 900."
  echo "Look at it with any VNC viewer at ${address:-the address of this machine}, port $port,"
  echo "for example: vncviewer ${address:-localhost}::$port   (from this machine: localhost::$port;"
  echo "from elsewhere without a route: ssh -L $port:localhost:$port this machine, then localhost::$port)."
fi
ONEWIRE_DEFAULT_PORT="sim:$fob" exec "$program"
