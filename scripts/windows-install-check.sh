#!/usr/bin/env bash
# Proves the Windows installer under 64-bit Wine, in a fresh Wine prefix of
# its own, on the X display in DISPLAY (Xvfb), with the stand-in driver DLL
# where the vendor's driver puts its library (C:\windows\system32):
#   - a silent install (/S), run twice, registers the uninstaller in "Apps
#     and features" and makes the three Start-menu entries;
#   - the Start-menu entry of each edition, started as the Explorer starts a
#     shortcut (its working folder, no arguments), makes the edition's event
#     folder in Documents with the sample event file and names it in the
#     title; with the worked example's event file there, it reads the
#     worked-example fob into that folder, the run log and the export file
#     byte for byte as expected (and as on Linux);
#   - the command prompt's script puts the tools on PATH in Documents\vintok;
#   - the silent uninstall, as "Apps and features" runs it, removes every
#     installed file, the Start-menu entries and the registration, and
#     leaves both event folders and their files as they were.
#
# usage: scripts/windows-install-check.sh INSTALLER STAND_IN_DLL
# INSTALLER is vintok32-setup.exe (scripts/package-windows.sh). Debian 12, as
# root: installs what is missing on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
installer=$(realpath "$1")
stand_in=$(realpath "$2")
work=$(mktemp -d)
started=$SECONDS

fail() {
  echo "Windows install: FAILED: $*" >&2
  exit 1
}

# The Wine server of this check's prefix, never the caller's.
own_prefix=""
cleanup() {
  [[ -z "$own_prefix" ]] || WINEPREFIX="$own_prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

install_missing_packages "${windows_check_packages[@]}"
source scripts/wine-window.sh

# What a Windows environment variable holds in the prefix.
windows_variable() { # NAME
  "$wine64_loader" cmd /c "echo %$1%" </dev/null 2>/dev/null | tr -d '\r'
}

unix_path() { # WINDOWS_PATH
  winepath -u "$1" 2>/dev/null
}

# A fresh prefix whose user's files are the check's own: Wine links
# Documents to $HOME, which must not be the real one. No Wine menu entries
# on this machine for the shortcuts the installer makes.
documents=""          # the user's Documents, as Linux sees it
documents_windows=""  # and as Windows names it
fresh_prefix() {
  own_prefix="$work/prefix"
  export HOME="$work/home" WINEPREFIX="$own_prefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir -p "$HOME"
  create_wine_prefix
  documents_windows="$(windows_variable USERPROFILE)\\Documents"
  documents=$(unix_path "$documents_windows")
  # A folder of its own rather than Wine's link to $HOME.
  rm -f "$documents"
  mkdir -p "$documents"
  cp "$stand_in" "$WINEPREFIX/drive_c/windows/system32/IBFS64.DLL"
}

# Where an installation for every user (all) or for the user alone (user)
# is registered, where it installs by default and where its Start-menu
# entries go; set by installation_for.
key=""
default_folder=""
start_menu=""
installation_for() { # all|user
  local uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall\vintok32'
  local menu='Microsoft\Windows\Start Menu\Programs\vintok32'
  if [[ $1 == all ]]; then
    key="HKLM\\$uninstall"
    default_folder="$(windows_variable ProgramFiles)\\vintok32"
    start_menu=$(unix_path "$(windows_variable ProgramData)\\$menu")
  else
    key="HKCU\\$uninstall"
    default_folder="$(windows_variable LOCALAPPDATA)\\Programs\\vintok32"
    start_menu=$(unix_path "$(windows_variable APPDATA)\\$menu")
  fi
}

# The value NAME of the installation's key in "Apps and features".
registered() { # NAME
  { "$wine64_loader" reg query "$key" /v "$1" </dev/null 2>/dev/null || true; } |
    tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}

install_silently() { # WHAT [OPTION...]
  local what=$1 status=0
  shift
  "$wine64_loader" "$installer" /S "$@" </dev/null >"$work/install.out" 2>&1 || status=$?
  ((status == 0)) || fail "$what: the installer ended with $status: $(cat "$work/install.out")"
}

# The registration in "Apps and features", in the default folder, and the
# three Start-menu entries. Sets install_folder.
install_folder=""
check_installation() {
  [[ $(registered DisplayName) == "vintok32 finish reader" ]] ||
    fail "no \"vintok32 finish reader\" in Apps and features ($key)"
  install_folder=$(registered InstallLocation)
  [[ $install_folder == "$default_folder" ]] ||
    fail "installed in \"$install_folder\", not in $default_folder"
  local entry
  for entry in "vintok32 finish reader" "vintok32 finish reader (earlier edition)" \
    "vintok32 command prompt"; do
    [[ -f "$start_menu/$entry.lnk" ]] || fail "no Start-menu entry \"$entry\" in $start_menu"
  done
}

# Installed twice, the second time over the first: one working installation.
install_twice() {
  installation_for all
  install_silently "the first install"
  install_silently "the install over it"
  check_installation
  echo "Windows install: silent install, twice, into $install_folder; three Start-menu entries"
}

# What an ordinary user gets (Wine's user is an administrator, who asks for
# it with /CurrentUser): the programs in the user's own folder, the entries
# in the user's Start menu, the registration in HKCU; uninstalled again.
install_for_the_user_alone() {
  installation_for user
  install_silently "the install for the user alone" /CurrentUser
  check_installation
  uninstall_silently
  echo "Windows install: for the user alone into $install_folder, and uninstalled"
}

# Starts the Start-menu entry ENTRY as the Explorer does (the shortcut's
# target, in its working folder, with its arguments: none), the stand-in
# driver reading the worked-example fob. Prints the window's id.
start_entry() { # ENTRY TITLE
  ONEWIRE_SIM_FOB="Z:$PWD/tests/data/fobs/worked-example.txt" \
    "$wine64_loader" start /unix "$start_menu/$1.lnk" </dev/null >>"$work/start.out" 2>&1 ||
    fail "the Start-menu entry \"$1\" did not start: $(cat "$work/start.out")"
  wait_for_window "$2"
}

# Exit ends the program, and every Wine process of the prefix with it. On a
# busy machine a click right after a read was seen lost: clicked again while
# the window stays.
exit_once() { # WINDOW TITLE
  click "$1" "${place[exitButton]}" 2>/dev/null || true
  sleep 2
  no_window_titled "$2"
}

exit_program() { # WINDOW TITLE
  poll 30 exit_once "$1" "$2" || fail "\"$2\" did not close on Exit"
  timeout 60 wineserver -w || fail "Wine's processes did not end after Exit"
}

# One edition from its Start-menu entry: the first start makes its folder
# FOLDER_NAME in Documents with the sample event file; with the worked
# example's event file there, the second reads the fob into it.
read_from_entry() { # ENTRY EDITION FOLDER_NAME EXPECTED_NAME
  local folder="$documents/$3" title="KESTRIX - $documents_windows\\$3" window
  load_layout "$2"
  [[ ! -e $folder ]] || fail "$folder is there before the first start"
  window=$(start_entry "$1" "$title")
  cmp -s examples/vintok.ini "$folder/vintok.ini" ||
    fail "the first start of \"$1\" did not put the sample event file into $folder"
  exit_program "$window" "$title"
  cp tests/data/ini/worked_example.ini "$folder/vintok.ini"
  window=$(start_entry "$1" "$title")
  read_worked_example_in "$window" "$folder" "$4"
  exit_program "$window" "$title"
  echo "Windows install: \"$1\" keeps its files in $documents_windows\\$3;" \
    "the worked example read there as expected"
}

# The command prompt's script, called as the entry's cmd /k calls it: the
# tools are on PATH, and the prompt is in the event folder.
prompt_has_tools() {
  local script="$WINEPREFIX/drive_c/prompt-check.cmd" status=0 folder="$documents_windows\\vintok"
  printf '@call "%s\\bin\\vintok-prompt.cmd"\r\n@cd\r\n@vintok-replay.exe --help\r\n' \
    "$install_folder" >"$script"
  "$wine64_loader" cmd /c 'C:\prompt-check.cmd' </dev/null >"$work/prompt.out" 2>&1 || status=$?
  rm -f "$script"
  ((status == 0)) || fail "vintok-replay.exe in the command prompt ended with $status: $(cat "$work/prompt.out")"
  grep -qxF "$folder"$'\r' "$work/prompt.out" ||
    fail "the command prompt is not in $folder: $(cat "$work/prompt.out")"
  echo "Windows install: the command prompt has the tools on PATH, in $folder"
}

# Every file of both event folders: its name, size, time and contents.
event_files() {
  (cd "$documents" && find vintok vintok-earlier -type f -printf '%p %s %T@ ' -exec sha256sum {} \; | sort)
}

# The quiet uninstall command that "Apps and features" keeps, run as it is.
uninstall_silently() {
  local command program arguments status=0
  event_files >"$work/before"
  command=$(registered QuietUninstallString)
  [[ $command =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "no quiet uninstall command: \"$command\""
  program=$(unix_path "${BASH_REMATCH[1]}")
  arguments=${BASH_REMATCH[2]}
  # shellcheck disable=SC2086  # the command's arguments are words
  "$wine64_loader" "$program" $arguments </dev/null >"$work/uninstall.out" 2>&1 || status=$?
  ((status == 0)) || fail "the uninstaller ended with $status: $(cat "$work/uninstall.out")"
  # It runs on from a copy of itself, which ends with the last Wine process.
  timeout 60 wineserver -w || fail "the uninstaller did not end within 60 s"
  local folder
  folder=$(unix_path "$install_folder")
  [[ ! -e $folder ]] || fail "the uninstall left $(find "$folder" | head -n 5)"
  [[ ! -e $start_menu ]] || fail "the uninstall left the Start-menu entries: $(ls "$start_menu")"
  [[ -z $(registered DisplayName) ]] || fail "the uninstall left its entry in Apps and features"
  event_files >"$work/after"
  diff "$work/before" "$work/after" >&2 || fail "the uninstall changed the event folders"
  echo "Windows install: silent uninstall removed the programs, the entries and the" \
    "registration; both event folders ($(wc -l <"$work/after") files) as they were"
}

fresh_prefix
install_twice
read_from_entry "vintok32 finish reader" current vintok worked_example
read_from_entry "vintok32 finish reader (earlier edition)" earlier vintok-earlier worked_example_earlier
prompt_has_tools
uninstall_silently
install_for_the_user_alone
echo "Windows install: passed in $((SECONDS - started)) s"
