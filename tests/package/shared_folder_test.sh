#!/usr/bin/env bash
# The club laptop's shared folder: a folder that takes no new files (mode 755,
# owned by root) holding the program, the event file and the run log and
# export file that the operator may write. Started by the operator from
# another folder, the program keeps its files in that folder, with the title
# "KESTRIX"; it says at the start that the readout archive cannot be created
# there, and the read lands whole in the run log and the export file.
#
# usage: shared_folder_test.sh BUILD_TREE PROGRAM
# As root (it hands files to the user nobody); exits with 77 (skipped) when
# not run as root.
set -euo pipefail
tree=$(realpath "$1")
program=$(realpath "$2")
data="$(cd "$(dirname "$0")/../data" && pwd)"
((EUID == 0)) || { echo "not root: cannot hand the folder's files to another user"; exit 77; }

work=$(mktemp -d)
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
chmod 755 "$work"
shared="$work/shared"
elsewhere="$work/elsewhere"
mkdir -m 755 "$shared" "$elsewhere"
cp "$program" "$shared/vintok32"
cp "$data/ini/worked_example.ini" "$shared/vintok.ini"
touch "$shared/ibutton.log" "$shared/ibutton.kor"
chown nobody "$shared/vintok.ini" "$shared/ibutton.log" "$shared/ibutton.kor" "$elsewhere"
# The operator plugin and the fob must be readable by nobody.
cp -r "$tree/tests/package/plugins" "$work/operator"
cp "$data/fobs/worked-example.txt" "$work/fob.txt"
chmod -R a+rX "$work/operator" "$work/fob.txt"

seen=$(cd "$elsewhere" && runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$elsewhere" \
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$work/operator" QT_QPA_GENERIC_PLUGINS=vintokoperator \
  ONEWIRE_DEFAULT_PORT="sim:$work/fob.txt" VINTOK_OPERATOR_START=12 VINTOK_OPERATOR_FOB=12 \
  timeout 60 "$shared/vintok32" 2>"$work/errors.txt") || {
  echo "the program failed: $(cat "$work/errors.txt")"; echo "the operator saw: $seen"
  exit 1
}
echo "$seen"
status=0
expect() { # LINE
  grep -qxF "$1" <<<"$seen" || { echo "FAILED: the operator did not see: $1"; status=1; }
}
expect "title: KESTRIX"
expect "box: The folder $shared takes no new files: ibutton.reads.csv cannot be created there. Create it there, writable by this user, before the first read."
expect "box: Unable to write to $shared/ibutton.reads.csv: Permission denied."
for file in log kor; do
  cmp "$data/expected/worked_example.$file" "$shared/ibutton.$file" ||
    { echo "FAILED: ibutton.$file is not the worked example's"; status=1; }
done
left=$(ls -A "$elsewhere")
[[ -z $left ]] || { echo "FAILED: files in the folder it was started from: $left"; status=1; }
exit $status
