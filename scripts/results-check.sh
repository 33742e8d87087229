#!/usr/bin/env bash
# Checks what vintok-results writes with libxml2's own checker, apart from
# the library the program uses: the sample event's ResultList (a snapshot
# and the complete list) and the sample start list must validate against
# the IOF schema kept in iof/IOF.xsd. Then vintok-board follows
# a copy of the first station's archive as the second station's reads are
# appended to it: its /results.xml must validate too and, but for the time
# it was made and its creator, be what vintok-results writes for the same
# reads. Needs the dev build (scripts/test.sh dev) and xmllint
# (libxml2-utils).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/dev/vintok-results
schema=iof/IOF.xsd
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for mode in snapshot complete; do
  extra=()
  [[ $mode == complete ]] && extra=(--complete)
  status=0
  "$tool" --ini examples/vintok.ini --start-list examples/start-list.xml \
    --classes examples/classes.ini --xml "$out/$mode.xml" --text "$out/$mode.txt" "${extra[@]}" \
    examples/station1.reads.csv examples/station2.reads.csv 2>"$out/$mode.err" || status=$?
  # 1: the sample holds a start number that the start list lacks, on purpose.
  if [[ $status -ne 1 ]]; then
    cat "$out/$mode.err"
    echo "results check: vintok-results ended with status $status, expected 1"
    exit 1
  fi
  xmllint --noout --schema "$schema" "$out/$mode.xml"
done
xmllint --noout --schema "$schema" examples/start-list.xml

# The board's ResultList, made again as reads land.
board=build/dev/vintok-board
sample=(--ini examples/vintok.ini --start-list examples/start-list.csv --classes examples/classes.ini)
cp examples/station1.reads.csv "$out/ibutton.reads.csv"
"$board" "$out/ibutton.reads.csv" "${sample[@]}" --listen 127.0.0.1:0 >"$out/board.out" \
  2>"$out/board.err" &
board_pid=$!
trap 'kill $board_pid 2>/dev/null || true; rm -rf "$out"' EXIT
fetch() {  # URL FILE: the body, whatever the status
  /usr/bin/python3 -c 'import sys, urllib.request, urllib.error
try: body = urllib.request.urlopen(sys.argv[1]).read()
except urllib.error.HTTPError as refused: body = refused.read()
open(sys.argv[2], "wb").write(body)' "$1" "$2"
}
# What only the making differs in: the moment and the program.
made() { sed -E 's/ createTime="[^"]*"//; s/ creator="[^"]*"//' "$1"; }
for _ in $(seq 100); do grep -q 'http://127.0.0.1:' "$out/board.out" && break; sleep 0.1; done
url="$(grep -o 'http://127.0.0.1:[0-9]*/' "$out/board.out")results.xml"
archives=(examples/station1.reads.csv)
for step in first-station both-stations; do
  if [[ $step == both-stations ]]; then
    tail -n +2 examples/station2.reads.csv >>"$out/ibutton.reads.csv"
    archives+=(examples/station2.reads.csv)
  fi
  "$tool" "${sample[@]}" --xml "$out/$step.xml" "${archives[@]}" >/dev/null 2>&1 || true
  for _ in $(seq 50); do
    fetch "$url" "$out/board-$step.xml"
    cmp -s <(made "$out/board-$step.xml") <(made "$out/$step.xml") && break
    sleep 0.1
  done
  if ! diff <(made "$out/board-$step.xml") <(made "$out/$step.xml"); then
    echo "results check: the board's /results.xml ($step) is not what vintok-results writes"
    exit 1
  fi
  xmllint --noout --schema "$schema" "$out/board-$step.xml"
done
echo "results check: the sample ResultLists, the board's and the start list are valid IOF XML 3.0"
