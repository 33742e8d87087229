#!/usr/bin/env bash
# Works the Windows command-line tools of the zip under 64-bit Wine beside
# the same tools built for Linux (the dev tree), on the same files:
#   - vintok-results.exe on the sample archives, start list and class rules
#     writes the same ranking text and the same ResultList as the Linux build
#     (but for the moment it was made and its creator), and a results list
#     to print with the same words on the same pages; the ResultList
#     validates against the IOF schema; the same from a folder whose name has
#     a space and a non-ASCII letter, given with backslashes
#     (C:\Závod 2026\...);
#   - every bad input of a table, run through both builds of each tool, gives
#     the same standard output, standard error and exit status;
#   - vintok-board.exe serves the sample to the Linux headless Chromium, and
#     a read appended to the archive under its lock shows within 2 s
#     (scripts/windows_board_check.py);
#   - vintok-sync.exe ships a station's archive into a PostgreSQL server of
#     this check's own over TCP on 127.0.0.1, its password from
#     %APPDATA%\postgresql\pgpass.conf; run twice, it ships each read exactly
#     once, and vintok-results --hub on Linux ranks the hub as the archive.
#
# usage: scripts/windows-tools-check.sh PROGRAM_FOLDER APPEND_BLOCK
# PROGRAM_FOLDER holds the Windows tools with the DLLs they need (the
# unpacked zip); APPEND_BLOCK is the Windows build of tests/windows's
# append_block. WINEPREFIX and the other Wine settings come from the caller
# (scripts/windows-check.sh), else the shared prefix of scripts/lib.sh. Needs
# xmllint (libxml2-utils), pdftotext (poppler-utils), chromium with
# python3-websocket, and postgresql-15.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
program_folder=$(realpath "$1")
append_block=$(realpath "$2")
[[ -n "${WINEPREFIX:-}" ]] || { use_wine_prefix; create_wine_prefix; }
work=$(mktemp -d)
pg_dir=""
cleanup() {
  if [[ -n "$pg_dir" ]]; then
    pg_command pg_ctl -D "$pg_dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$pg_dir"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
linux_tools="$PWD/build/dev"
schema="$PWD/iof/IOF.xsd"

fail() {
  echo "Windows tools: FAILED: $*" >&2
  exit 1
}

cmake --preset dev >/dev/null
cmake --build --preset dev --target vintok-results vintok-board vintok-sync >/dev/null

# A fresh folder NAME with the sample event's files, for one run.
sample_folder() { # NAME
  local folder="$work/$1"
  mkdir -p "$folder"
  cp examples/vintok.ini examples/start-list.xml examples/start-list.csv examples/classes.ini \
    examples/station1.reads.csv examples/station2.reads.csv "$folder/"
  echo "$folder"
}

# Runs TOOL (its name without .exe) of the BUILD (linux or windows) in
# FOLDER with ARGS; its standard output, standard error and exit status go
# to FOLDER/BUILD.out, .err and .status.
run_tool() { # BUILD FOLDER TOOL ARGS...
  local build=$1 folder=$2 tool=$3 status=0
  shift 3
  local program=("$linux_tools/$tool")
  [[ $build == windows ]] && program=("$wine64_loader" "$program_folder/$tool.exe")
  (cd "$folder" && "${program[@]}" "$@" </dev/null >"$build.out" 2>"$build.err") || status=$?
  echo "$status" >"$folder/$build.status"
}

# What only the making of a ResultList differs in: the moment and the program.
made() { # FILE
  sed -E 's/ createTime="[^"]*"//; s/ creator="[^"]*"//' "$1"
}

# What a printed list says, page by page: its words in order. The fonts'
# widths differ (Arial on Windows, Liberation Sans here), and so do the
# blanks between the words that pdftotext lays out.
printed() { # PDF
  pdftotext -layout "$1" - | tr -s ' '
}

# Both builds of TOOL with ARGS in fresh sample folders: the same output,
# errors and status, and the same FILES written (a ResultList compared but
# for its making).
same_in_both() { # WHAT TOOL ARGS... [-- FILES...]
  local what=$1 tool=$2 args=() files=() build file
  shift 2
  while (($#)) && [[ $1 != -- ]]; do args+=("$1"); shift; done
  (($#)) && { shift; files=("$@"); }
  for build in linux windows; do
    run_tool "$build" "$(sample_folder "$what-$build")" "$tool" "${args[@]}"
  done
  local linux="$work/$what-linux" windows="$work/$what-windows"
  for file in out err status; do
    cmp -s "$linux/linux.$file" "$windows/windows.$file" || {
      diff <(cat -A "$linux/linux.$file") <(cat -A "$windows/windows.$file") >&2 || true
      fail "$what: $tool's standard ${file/status/exit status} differs between Linux and Windows"
    }
  done
  for file in "${files[@]}"; do
    [[ -f "$linux/$file" ]] || fail "$what: the Linux $tool wrote no $file"
    [[ -f "$windows/$file" ]] || fail "$what: $tool.exe wrote no $file"
    if [[ $file == *.xml ]]; then
      cmp -s <(made "$linux/$file") <(made "$windows/$file") ||
        fail "$what: $file differs between Linux and Windows"
    elif [[ $file == *.pdf ]]; then
      cmp -s <(printed "$linux/$file") <(printed "$windows/$file") ||
        fail "$what: $file prints other words or pages on Linux and Windows"
    else
      cmp -s "$linux/$file" "$windows/$file" || fail "$what: $file differs between Linux and Windows"
    fi
  done
}

# --- vintok-results ----------------------------------------------------------

results_of_the_sample() {
  local mode extra
  for mode in snapshot complete; do
    extra=()
    [[ $mode == complete ]] && extra=(--complete)
    same_in_both "results-$mode" vintok-results --ini vintok.ini --start-list start-list.xml \
      --classes classes.ini --xml results.xml --text ranking.txt --pdf results.pdf "${extra[@]}" \
      station1.reads.csv station2.reads.csv -- results.xml ranking.txt results.pdf
    # 1: the sample holds a start number that the start list lacks, on purpose.
    [[ $(cat "$work/results-$mode-windows/windows.status") == 1 ]] ||
      fail "vintok-results.exe ($mode) ended with $(cat "$work/results-$mode-windows/windows.status")"
    xmllint --noout --schema "$schema" "$work/results-$mode-windows/results.xml" 2>"$work/xmllint.err" ||
      fail "the ResultList of vintok-results.exe ($mode) does not validate: $(cat "$work/xmllint.err")"
  done
  # The ranking on standard output, from the CSV start list.
  same_in_both results-stdout vintok-results --ini vintok.ini --start-list start-list.csv \
    station1.reads.csv station2.reads.csv
  echo "Windows tools: vintok-results.exe ranks the sample as on Linux, its ResultList validates"
}

# The same run with every file in C:\Závod 2026\, named with backslashes.
results_in_a_windows_folder() {
  local folder="$WINEPREFIX/drive_c/Závod 2026" at='C:\Závod 2026\' status=0
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$work/results-snapshot-linux"/{vintok.ini,start-list.xml,classes.ini,station1.reads.csv,station2.reads.csv} \
    "$folder/"
  "$wine64_loader" "$program_folder/vintok-results.exe" --ini "${at}vintok.ini" \
    --start-list "${at}start-list.xml" --classes "${at}classes.ini" --xml "${at}results.xml" \
    --text "${at}ranking.txt" "${at}station1.reads.csv" "${at}station2.reads.csv" \
    </dev/null >"$work/folder.out" 2>"$work/folder.err" || status=$?
  ((status == 1)) || fail "vintok-results.exe in $at ended with $status: $(cat "$work/folder.err")"
  cmp -s "$work/results-snapshot-linux/ranking.txt" "$folder/ranking.txt" ||
    fail "vintok-results.exe in $at: the ranking differs"
  cmp -s <(made "$work/results-snapshot-linux/results.xml") <(made "$folder/results.xml") ||
    fail "vintok-results.exe in $at: the ResultList differs"
  rm -rf "$folder"
  echo "Windows tools: vintok-results.exe reads and writes in $at"
}

# Each CASE ("name arguments...") through both builds of TOOL: the same
# refusal.
refused_alike() { # TOOL CASE...
  local tool=$1 line name args
  shift
  for line in "$@"; do
    read -r name args <<<"$line"
    # shellcheck disable=SC2086  # the arguments of a case are words
    same_in_both "$tool-refusal-$name" "$tool" $args
  done
  echo "Windows tools: $tool.exe refuses $# bad inputs as on Linux"
}

# Bad input, a case a line: what it is, then the arguments.
results_refusals() {
  local cases=(
    "no-arguments"
    "unknown-option --ini vintok.ini --start-list start-list.xml --fast station1.reads.csv"
    "no-event-file --start-list start-list.xml station1.reads.csv"
    "missing-event-file --ini none.ini --start-list start-list.xml station1.reads.csv"
    "missing-archive --ini vintok.ini --start-list start-list.xml none.reads.csv"
    "no-archive --ini vintok.ini --start-list start-list.xml"
    "event-file-as-archive --ini vintok.ini --start-list start-list.xml vintok.ini"
    "archive-as-start-list --ini vintok.ini --start-list station1.reads.csv station1.reads.csv"
    "classes-as-event-file --ini classes.ini --start-list start-list.xml station1.reads.csv"
    "missing-classes --ini vintok.ini --start-list start-list.xml --classes none.ini station1.reads.csv"
    "xml-into-no-folder --ini vintok.ini --start-list start-list.xml --xml none/r.xml station1.reads.csv"
    "help --help"
  )
  refused_alike vintok-results "${cases[@]}"
}

# --- vintok-board -------------------------------------------------------------

board_follows_the_archive() {
  local folder
  folder=$(sample_folder board)
  cp examples/station1.reads.csv "$folder/ibutton.reads.csv"
  # Start number 21, read at the second station only.
  grep -m 1 '^[^,]*,[^,]*,21,' examples/station2.reads.csv >"$folder/new-read.csv"
  /usr/bin/python3 scripts/windows_board_check.py "$wine64_loader" \
    "$program_folder/vintok-board.exe" "$append_block" "$folder"
}

board_refusals() {
  local cases=(
    "no-arguments"
    "no-event-file station1.reads.csv"
    "two-archives station1.reads.csv station2.reads.csv --ini vintok.ini"
    "missing-event-file station1.reads.csv --ini none.ini --listen 127.0.0.1:0"
    "bad-port station1.reads.csv --ini vintok.ini --listen 127.0.0.1:99999"
    "bad-address station1.reads.csv --ini vintok.ini --listen [::1"
    "classes-without-start-list station1.reads.csv --ini vintok.ini --classes classes.ini"
    "help --help"
  )
  refused_alike vintok-board "${cases[@]}"
}

# --- vintok-sync --------------------------------------------------------------

# A PostgreSQL server program as the server's own user: the server refuses
# to run as root.
pg_command() { # PROGRAM ARGS...
  local program="/usr/lib/postgresql/15/bin/$1"
  shift
  if ((EUID == 0)); then
    (cd "$pg_dir" && runuser -u nobody -- "$program" "$@")
  else
    "$program" "$@"
  fi
}

# A cluster of this check's own: the superuser through its Unix socket only,
# every other role over TCP on 127.0.0.1 with a password (SCRAM). Sets
# pg_port.
pg_port=""
start_hub() {
  pg_dir=$(mktemp -d /tmp/vintok-wine-hub-XXXXXX)
  ((EUID != 0)) || chown nobody: "$pg_dir"
  pg_command initdb -D "$pg_dir/data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
    >"$work/initdb.log" 2>&1 || fail "initdb: $(tail -n 5 "$work/initdb.log")"
  printf 'local all postgres trust\nhost all all 127.0.0.1/32 scram-sha-256\n' \
    >"$pg_dir/data/pg_hba.conf"
  pg_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  pg_command pg_ctl -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $pg_dir -c fsync=off" start \
    >"$work/pg_ctl.log" 2>&1 || fail "the hub did not start: $(tail -n 5 "$pg_dir/server.log")"
  "$linux_tools/vintok-sync" --hub "host=$pg_dir port=$pg_port dbname=postgres user=postgres" \
    --init >"$work/init.out" 2>&1 || fail "vintok-sync --init: $(cat "$work/init.out")"
  hub_sql "CREATE ROLE station1 LOGIN PASSWORD 'one' IN ROLE vintok_station;
           CREATE ROLE board LOGIN PASSWORD 'board' IN ROLE vintok_board;" >/dev/null
}

hub_sql() { # SQL
  psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$pg_dir" -p "$pg_port" -U postgres -d postgres -c "$1"
}

# The station's password where libpq looks for it on Windows.
write_pgpass() {
  local appdata
  appdata=$("$wine64_loader" cmd /c 'echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')
  appdata=$(winepath -u "$appdata" 2>/dev/null)
  [[ -d "$appdata" ]] || fail "no %APPDATA% folder in the Wine prefix ($appdata)"
  mkdir -p "$appdata/postgresql"
  printf '127.0.0.1:%s:postgres:station1:one\n' "$pg_port" >"$appdata/postgresql/pgpass.conf"
  pgpass_file="$appdata/postgresql/pgpass.conf"
}

sync_ships_exactly_once() {
  local folder run status records shipped
  folder=$(sample_folder sync)
  cp examples/station1.reads.csv "$folder/ibutton.reads.csv"
  start_hub
  write_pgpass
  for run in first second; do
    status=0
    (cd "$folder" && "$wine64_loader" "$program_folder/vintok-sync.exe" \
      --hub "host=127.0.0.1 port=$pg_port dbname=postgres user=station1" --station station1 \
      ibutton.reads.csv --once </dev/null >"sync-$run.out" 2>"sync-$run.err") || status=$?
    ((status == 0)) ||
      fail "vintok-sync.exe ($run run) ended with $status: $(cat "$folder/sync-$run.err")"
  done
  rm -f "$pgpass_file"
  records=$(($(wc -l <"$folder/ibutton.reads.csv") - 1))
  shipped=$(hub_sql "SELECT count(*) FROM vintok.read")
  ((shipped == records)) ||
    fail "the hub holds $shipped reads after two runs of vintok-sync.exe, the archive $records"
  # The hub's ranking is the archive's.
  "$linux_tools/vintok-results" --ini examples/vintok.ini --start-list examples/start-list.xml \
    --hub "host=127.0.0.1 port=$pg_port dbname=postgres user=board password=board" \
    >"$work/hub-ranking.txt" 2>"$work/hub-ranking.err" || true
  "$linux_tools/vintok-results" --ini examples/vintok.ini --start-list examples/start-list.xml \
    "$folder/ibutton.reads.csv" >"$work/archive-ranking.txt" 2>/dev/null || true
  [[ -s "$work/hub-ranking.txt" ]] || fail "vintok-results --hub ranked nothing: $(cat "$work/hub-ranking.err")"
  cmp -s "$work/archive-ranking.txt" "$work/hub-ranking.txt" || {
    diff "$work/archive-ranking.txt" "$work/hub-ranking.txt" >&2 || true
    fail "vintok-results --hub does not rank what vintok-sync.exe shipped as the archive"
  }
  echo "Windows tools: vintok-sync.exe shipped $records reads over TCP exactly once" \
    "(pgpass.conf, SCRAM); vintok-results --hub on Linux ranks them as the archive"
}

sync_refusals() {
  local cases=(
    "no-arguments"
    "no-station --hub host=127.0.0.1 station1.reads.csv"
    "bad-retry --hub host=127.0.0.1 --station s1 --retry-max soon station1.reads.csv"
    "bad-conninfo --hub nonsense --station s1 station1.reads.csv --once"
    "bad-station --hub host=127.0.0.1 --station s/1 station1.reads.csv"
    "help --help"
  )
  refused_alike vintok-sync "${cases[@]}"
}

results_of_the_sample
results_in_a_windows_folder
results_refusals
board_follows_the_archive
board_refusals
sync_ships_exactly_once
sync_refusals
echo "Windows tools: passed"
