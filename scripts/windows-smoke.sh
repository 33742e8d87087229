#!/usr/bin/env bash
# Works the real Windows programs of the zip under 64-bit Wine as an operator
# would, on the X display in DISPLAY (Xvfb), with the stand-in driver DLL as
# IBFS64.DLL beside the window program:
#   - each edition reads the worked-example fob (start number 12, fob 12); the
#     run log and the export file must equal the expected files byte for byte,
#     and so must those that vintok-replay.exe writes from the readout archive
#     of that read;
#   - with no printer at all (the earlier edition's run), "Print" shows "There
#     is no default printer currently selected." and the program goes on;
#   - with a CUPS-PDF queue as the default printer (the current edition's
#     run), "Print" sends one job that reaches the queue, the program goes on,
#     and the job's text holds every line of the report in order;
#   - with no port from the driver the program says "Please set port first"
#     and ends with 0 after OK.
# The CUPS server is this script's own (a private configuration, spool and
# socket, no TCP port), started and ended here; Wine reaches it through
# libcups, which CUPS_SERVER points at it.
#
# usage: scripts/windows-smoke.sh PROGRAM_FOLDER STAND_IN_DLL
# PROGRAM_FOLDER holds vintok32.exe, the command-line tools and
# earlier/vintok32.exe with the DLLs they need (the unpacked zip); it is
# copied, not changed. WINEPREFIX and the other Wine settings come from the
# caller. Debian 12, as root: installs what is missing on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
program_folder=$(realpath "$1")
stand_in=$(realpath "$2")
data="$PWD/tests/data"
work=$(mktemp -d)
cups=""
cupsd_pid=""
cups_pdf_conf=""

cleanup() {
  if [[ -n "$cupsd_pid" ]]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  [[ -z "$cups_pdf_conf" ]] || rm -f "$cups_pdf_conf"
  [[ -z "$cups" ]] || rm -rf "$cups"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "Windows smoke: FAILED: $*" >&2
  exit 1
}

install_missing_packages "${windows_check_packages[@]}"
source scripts/wine-window.sh

# --- The printer ---------------------------------------------------------------

# cupsd in the foreground of a background job, with everything in $cups; its
# filters run as the user lp, who must reach the spool. Waits until the
# scheduler answers.
start_cups() {
  cups=$(mktemp -d)
  chmod 755 "$cups"
  mkdir "$cups"/{spool,tmp,cache,state,log,pdf}
  chgrp lp "$cups/spool" "$cups/tmp"
  chmod 1770 "$cups/spool" "$cups/tmp"
  cat >"$cups/cups-files.conf" <<EOF
ServerRoot $cups
RequestRoot $cups/spool
TempDir $cups/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/printcap
EOF
  cat >"$cups/cupsd.conf" <<EOF
LogLevel warn
Listen $cups/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Location />
  Order deny,allow
</Location>
EOF
  cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" 2>>"$cups/log/error_log" &
  cupsd_pid=$!
  export CUPS_SERVER="$cups/cups.sock"
  poll 10 scheduler_answers ||
    fail "CUPS did not start: $(tail -n 5 "$cups/log/error_log" 2>/dev/null)"
}

scheduler_answers() {
  kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd ended: $(tail -n 5 "$cups/log/error_log")"
  lpstat -r 2>/dev/null | grep -qx "scheduler is running"
}

# A CUPS-PDF queue named PDF as the server's default printer. cups-pdf reads
# its settings only from /etc/cups: an instance of its own
# (cups-pdf:/NAME reads cups-pdf-NAME.conf) writes into $cups/pdf.
add_pdf_queue() {
  local instance
  instance="vintok-smoke-$(basename "$cups")"
  cups_pdf_conf="/etc/cups/cups-pdf-$instance.conf"
  printf 'Out %s\nSpool %s\nLog %s\n' "$cups/pdf" "$cups/cups-pdf-spool" "$cups/log" \
    >"$cups_pdf_conf"
  # lpadmin warns that printer drivers are deprecated: said once a queue.
  lpadmin -p PDF -E -v "cups-pdf:/$instance" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
    2>"$work/lpadmin.err" || fail "the PDF queue: $(cat "$work/lpadmin.err")"
  lpadmin -d PDF
}

job_completed() {
  lpstat -W completed -o PDF 2>/dev/null | grep -q .
}

# --- Working the window ----------------------------------------------------------

# A fresh copy of the program folder with the stand-in driver and an event
# file; prints the folder of the edition's program.
prepare() { # NAME EDITION_SUBFOLDER
  local folder="$work/$1"
  cp -r "$program_folder" "$folder"
  cp "$stand_in" "$folder/$2/IBFS64.DLL"
  cp "$data/ini/worked_example.ini" "$folder/$2/vintok.ini"
  echo "$folder/$2"
}

process_ended() { # PID
  ! kill -0 "$1" 2>/dev/null
}

# Starts the window program PROGRAM in the background as Windows' start /wait
# does: start.exe waits for the program and ends with the program's exit
# code, the code Windows gives a program's parent. Its process goes to pid;
# ending it ends the program too. FOB_FILE is the stand-in driver's fob.
#
# The status of the program's own Wine process is no such code: once the
# program has ended on the Windows side, the Wine server gives that process
# half a second to finish on the Unix side and then sends it SIGKILL. The
# Direct3D that Qt loads brings in the OpenGL driver, whose threads are
# joined at that point, and on a busy machine a program that ended with 0
# was seen as killed (status 137).
start_program() { # PROGRAM OUTPUT [FOB_FILE]
  env -u ONEWIRE_SIM_FOB ${3:+"ONEWIRE_SIM_FOB=$3"} \
    "$wine64_loader" start /wait /unix "$1" </dev/null >"$2" 2>&1 &
  pid=$!
}

wait_for_exit() { # PID WHAT
  local status=0
  if ! poll 30 process_ended "$1"; then
    kill "$1" 2>/dev/null || true
    fail "$2 did not end within 30 s"
  fi
  wait "$1" || status=$?
  ((status == 0)) || fail "$2 ended with status $status"
}

still_running() { # WHAT
  if ! kill -0 "$pid" 2>/dev/null || ! window_titled KESTRIX >/dev/null; then
    fail "the program ended after $1"
  fi
}

# Starts the edition's program on the worked-example fob and reads it; the
# run log and the export file must be the expected ones. Leaves the program
# running, its process in $pid and its window in $window.
pid=""
window=""
read_worked_example() { # FOLDER EXPECTED_NAME
  start_program "$1/vintok32.exe" "$work/$2.out" "Z:$data/fobs/worked-example.txt"
  window=$(wait_for_window KESTRIX)
  read_worked_example_in "$window" "$1" "$2"
  echo "Windows smoke: $2 read under Wine, run log and export file as expected"
}

exit_program() { # WHAT
  click "$window" "${place[exitButton]}"
  wait_for_exit "$pid" "$1"
}

# vintok-replay.exe, run as the README tells an organiser, replays the
# archive that the read wrote into the same run log and export file.
replay_archive() { # FOLDER EXPECTED_NAME TOOL_FOLDER
  local status=0
  (cd "$1" && "$wine64_loader" "$3/vintok-replay.exe" ibutton.reads.csv --ini vintok.ini \
    --out replayed </dev/null >"$work/$2.replay.out" 2>&1) || status=$?
  ((status == 0)) || fail "$2: vintok-replay.exe ended with $status: $(cat "$work/$2.replay.out")"
  cmp "$data/expected/$2.log" "$1/replayed/ibutton.log" || fail "$2: replayed run log differs"
  cmp "$data/expected/$2.kor" "$1/replayed/ibutton.kor" || fail "$2: replayed export file differs"
  echo "Windows smoke: $2 archive replayed by vintok-replay.exe, files as expected"
}

# The program's box (titled with its file's name) must say exactly TEXT; OK
# closes it. Ctrl+C copies a Qt message box's text on Windows, and Wine hands
# the clipboard to X.
answer_box() { # TEXT WHAT
  local box expected
  box=$(wait_for_window vintok32)
  expected=$'---------------------------\nvintok32\n---------------------------\n'"$1"
  expected+=$'\n---------------------------\nOK   \n---------------------------'
  copy_until "$box" "$expected" && [[ "$(cat "$work/copied")" == "$expected" ]] ||
    fail "$2 said: $(cat "$work/copied")"
  xdotool key Return
}

# With no printer, "Print" shows the error box; OK closes it and the window
# goes on.
print_without_printer() {
  click "$window" "${place[printButton]}"
  answer_box "There is no default printer currently selected." "the box of Print without a printer"
  still_running "the error box of Print"
  echo "Windows smoke: no printer, \"Print\" told so and the program went on"
}

# "Print" sends one job to the PDF queue, and its page reads as the report:
# every line of it in order, each as the report area holds it (blanks at a
# line's end never show on paper). The page's words are laid out at the
# pitch of the report's fixed-pitch font (scripts/pdf_lines.py). Wine's
# PostScript fonts name the hyphen glyph so that text extraction reads the
# soft hyphen U+00AD: that one glyph is mapped back to "-".
print_report() {
  local pdf
  click "$window" "${place[printButton]}"
  poll 60 job_completed ||
    fail "no print job completed within 60 s: $(lpstat -o 2>&1; tail -n 5 "$cups/log/error_log")"
  still_running "Print"
  [[ $(lpstat -W completed -o PDF | wc -l) == 1 ]] || fail "Print sent more than one job"
  pdf=$(find "$cups/pdf" -name '*.pdf')
  [[ $(wc -l <<<"$pdf") == 1 && -s "$pdf" ]] || fail "the PDF queue wrote no single file: $pdf"
  python3 scripts/pdf_lines.py "$pdf" | sed 's/\xc2\xad/-/g' >"$work/printed.txt"
  tr -d '\r' <"$data/report_worked_example.txt" | sed 's/ *$//' >"$work/report.txt"
  diff "$work/report.txt" "$work/printed.txt" >&2 || fail "the printed page is not the report"
  echo "Windows smoke: \"Print\" sent the report to the CUPS-PDF queue, every line in order"
}

# Without a port the program shows only the box.
no_port() {
  local folder
  folder=$(prepare no-port .)
  start_program "$folder/vintok32.exe" "$work/no-port.out"
  answer_box "Please set port first" "the box without a port"
  wait_for_exit "$pid" "the run without a port"
  [[ ! -e "$folder/ibutton.log" && ! -e "$folder/ibutton.kor" ]] ||
    fail "the run without a port wrote files"
  echo "Windows smoke: no port, \"Please set port first\" and the program ended"
}

# The earlier edition, before the server has a queue: no printer at all.
earlier_edition() {
  local folder
  folder=$(prepare worked_example_earlier earlier)
  load_layout earlier
  read_worked_example "$folder" worked_example_earlier
  print_without_printer
  exit_program "the worked_example_earlier read"
  replay_archive "$folder" worked_example_earlier "$(dirname "$folder")"
}

current_edition() {
  local folder
  folder=$(prepare worked_example .)
  load_layout current
  read_worked_example "$folder" worked_example
  print_report
  exit_program "the worked_example read"
  replay_archive "$folder" worked_example "$folder"
}

start_cups
earlier_edition
add_pdf_queue
current_edition
no_port
