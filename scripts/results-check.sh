#!/usr/bin/env bash
# Checks what vintok-results writes with libxml2's own checker, apart from
# the library the program uses: the sample event's ResultList (a snapshot
# and the complete list) and the sample start list must validate against
# the IOF schema kept in tests/data/iof/IOF.xsd. Needs the dev build
# (scripts/test.sh dev) and xmllint (libxml2-utils).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/dev/vintok-results
schema=tests/data/iof/IOF.xsd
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
echo "results check: the sample ResultLists and start list are valid IOF XML 3.0"
