# shellcheck shell=bash
# Helpers shared by the scripts in this folder; sourced, never run:
#   source "$(dirname "$0")/lib.sh"
# Nothing here changes the caller's folder or options.

# Debian keeps Wine's 64-bit loader off PATH; its `wine` prefers the 32-bit
# one, which cannot start where 32-bit programs do not run.
readonly wine64_loader=/usr/lib/wine/wine64

# The Debian packages of the Windows check (scripts/windows-check.sh and the
# smoke run it starts): scripts/install-deps.sh installs them for CI, and the
# check installs those that are missing when it runs alone. The 32-bit Wine
# (wine32:i386) is what runs 32-bit Windows programs; the 64-bit one alone
# exits with 0 without running them. The smoke run prints to a CUPS-PDF queue
# of a CUPS server of its own and reads the page back with poppler. The
# tools' check (scripts/windows-tools-check.sh) builds their libraries from
# Debian's sources (dpkg-dev, zlib for mingw-w64), validates with xmllint,
# opens the board in Chromium and starts a PostgreSQL server of its own. The
# installer is built with NSIS's makensis.
readonly windows_check_packages=(
  cmake ninja-build googletest
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 wine32:i386
  xvfb xdotool xclip zip unzip fonts-liberation
  cups-daemon cups-client printer-driver-cups-pdf poppler-utils
  dpkg-dev libz-mingw-w64-dev libxml2-utils chromium python3-websocket postgresql-15
  nsis
)

# Installs those of the named Debian packages that are not installed yet
# (Debian 12, as root). A name with ":i386" adds that architecture first.
# Says what it installs on standard error: some callers print a result on
# standard output.
install_missing_packages() { # PACKAGE...
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if [[ "${missing[*]}" == *:i386* ]]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The settings of the Wine prefix that the Windows checks share: a private
# 64-bit prefix in the build tree of the current folder (a 64-bit prefix also
# runs 32-bit programs), quiet, and with no offer to download Mono or Gecko
# (mscoree, mshtml disabled).
use_wine_prefix() {
  export WINEPREFIX="$PWD/build/wine-prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p build
}

# Creates the prefix of use_wine_prefix when it is not there yet, with the
# 64-bit loader and without questions, and lets its Wine server go.
create_wine_prefix() {
  [[ ! -f "$WINEPREFIX/system.reg" ]] || return 0
  echo "Creating the Wine prefix $WINEPREFIX"
  # Where 32-bit programs cannot run, the 32-bit half of the setup fails
  # and wineboot says so in its status; the prefix is complete without it.
  WINEARCH=win64 "$wine64_loader" wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  [[ -f "$WINEPREFIX/system.reg" ]] || { echo "Wine could not create $WINEPREFIX" >&2; exit 1; }
}

# Runs COMMAND every 0.1 s until it succeeds, for at most SECONDS; fails when
# it never did. What the successful run printed is the output.
poll() { # SECONDS COMMAND...
  local deadline=$((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000))
  shift
  until "$@"; do
    ((${EPOCHREALTIME//[!0-9]/} < deadline)) || return 1
    sleep 0.1
  done
}

# Unpacks Debian's source of PACKAGE at VERSION, with Debian's patches
# applied, into the folder INTO. The source comes through a deb-src entry
# with the same archive, suites and key as the system's deb entries, added
# on first use (as root).
fetch_debian_source() { # PACKAGE VERSION INTO
  if ! apt-get source --print-uris "$1=$2" >/dev/null 2>&1; then
    echo "Adding deb-src entries for the Debian archive" >&2
    local sources=/etc/apt/sources.list.d/debian.sources
    if [[ -f "$sources" ]]; then
      # deb822 stanzas: the Debian ones again, as deb-src.
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
        "$sources" >/etc/apt/sources.list.d/vintok-deb-src.sources
    else
      sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list \
        >/etc/apt/sources.list.d/vintok-deb-src.list
    fi
    apt-get -o DPkg::Lock::Timeout=300 update -qq
  fi
  echo "Fetching Debian's source of $1 $2" >&2
  (cd "$3" && apt-get source -qq "$1=$2" >/dev/null)
}
