#!/usr/bin/env bash
# Proves the Debian package in a bare Debian made with debootstrap (Debian 12,
# as root; .ci/run calls it):
#   - `apt-get install ./vintok32_*.deb` pulls every dependency by itself into
#     a system that holds none of them;
#   - as an ordinary user, each window program starts on the offscreen
#     platform with the simulated port and the sample fob, worked by the
#     stand-in operator (tests/package): the current edition from the menu
#     (its first start makes ~/vintok with the sample event file), the earlier
#     one from a terminal in a folder of the user's; each writes the expected
#     run log and export file there and names the folder in its title; without
#     a port it says "Please set port first"; root writes nothing into /usr/bin;
#   - every command-line tool of the package answers --help;
#   - removing and purging the package leaves the event folders as they were.
# The bare system is made once and kept, with the packages apt fetched, in
# VINTOK_DEBOOTSTRAP_CACHE (default ~/.cache/vintok-debootstrap), made anew
# each week or when the mirror changes. It reaches the same Debian archive as
# this machine (the Debian entries of its apt sources). What cannot run here
# is skipped with one line that says why.
# usage: scripts/package-check.sh [DEB]   (default: build it with scripts/package-linux.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
say() { echo "Package check: $* (${SECONDS} s)"; }
skip() {
  say "SKIPPED, $*"
  exit 0
}
fail() {
  say "FAILED: $*" >&2
  exit 1
}

((EUID == 0)) || skip "it needs root (debootstrap, chroot, mount)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/install-deps.sh)"
. /etc/os-release
codename=${VERSION_CODENAME:?}
arch=$(dpkg --print-architecture)

# The Debian archive this machine uses: "URI SUITE" for each of its entries
# for this release, from one-line and deb822 sources alike.
host_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] && awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++; print $i, $(i + 1) }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] && awk 'BEGIN { RS = ""; FS = "\n" }
      { uris = ""; suites = ""; deb = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:.*(^|[ \t])deb([ \t]|$)/) deb = 1
          if ($i ~ /^URIs:/) uris = substr($i, 6)
          if ($i ~ /^Suites:/) suites = substr($i, 8) }
        if (deb) { n = split(uris, u, " "); m = split(suites, s, " ")
          for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) print u[a], s[b] } }' "$file"
  done
}
mapfile -t entries < <(host_sources | awk -v c="$codename" '$2 == c || $2 == c "-updates" || $2 == c "-security"' | sort -u)
mirror=$(printf '%s\n' "${entries[@]}" | awk -v c="$codename" '$2 == c { print $1; exit }')
[[ -n $mirror ]] || skip "no apt source of this machine serves $codename"

deb=${1:-}
if [[ -z $deb ]]; then
  deb=$(bash scripts/package-linux.sh | tail -n 1)
fi
deb=$(realpath "$deb")
# The stand-in operator, built with this machine's Qt, which is the release's.
cmake --preset dev >/dev/null
cmake --build --preset dev --target vintok_operator >/dev/null
operator_dir="$tree/build/dev/tests/package/plugins"

cache=${VINTOK_DEBOOTSTRAP_CACHE:-$HOME/.cache/vintok-debootstrap}
key="$codename-$arch-minbase-$(date +%G-w%V)-$(printf '%s' "$mirror" | md5sum | cut -c1-8)"
bare="$cache/$key"
mkdir -p "$cache/archives/partial"
if [[ ! -f $bare/.complete ]]; then
  say "making a bare $codename from $mirror (kept in $bare)"
  rm -rf "$cache"/"$codename"-* 2>/dev/null || true
  log="$cache/debootstrap.log"
  if ! debootstrap --variant=minbase --cache-dir="$cache/archives" "$codename" "$bare" "$mirror" >"$log" 2>&1; then
    rm -rf "$bare"
    if grep -qiE "Failed getting release file|Couldn't download|Temporary failure|Could not resolve" "$log"; then
      skip "the archive $mirror cannot be reached ($(grep -iE 'Failed|resolve|download' "$log" | head -n 1))"
    fi
    tail -n 20 "$log" >&2
    fail "debootstrap failed (its log: $log)"
  fi
  touch "$bare/.complete"
fi

root=$(mktemp -d /var/tmp/vintok-package-check.XXXXXX)
mounted=()
cleanup() {
  local m
  for ((m = ${#mounted[@]} - 1; m >= 0; m--)); do umount -l "${mounted[m]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cp -a "$bare/." "$root/"
if ! mount -t proc proc "$root/proc" 2>/dev/null; then
  skip "this machine does not let it mount /proc in a chroot"
fi
mounted+=("$root/proc")
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
mounted+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
for entry in "${entries[@]}"; do echo "deb $entry main"; done >"$root/etc/apt/sources.list"
# Keep what apt fetches for the next run; no syncs for a system thrown away.
cat >"$root/etc/apt/apt.conf.d/99package-check" <<'END'
Binary::apt::APT::Keep-Downloaded-Packages "true";
DPkg::Options { "--force-unsafe-io"; };
END
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

if in_root dpkg-query -W -f '${Status}\n' libqt6widgets6 2>/dev/null | grep -q installed; then
  fail "the bare system already holds Qt; it proves nothing"
fi
in_root apt-get update -qq --error-on=any >/dev/null 2>"$root/tmp/update.log" ||
  skip "apt in the bare system cannot reach $mirror ($(head -n 1 "$root/tmp/update.log"))"
say "bare system ready, apt lists fetched"
cp "$deb" "$root/tmp/"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "./tmp/$(basename "$deb")" >"$root/tmp/install.log" 2>&1 ||
  fail "apt-get install of the package failed: $(tail -n 5 "$root/tmp/install.log")"
say "$(basename "$deb") installed with $(grep -c '^Setting up' "$root/tmp/install.log") packages by apt alone"

mkdir -p "$root/opt/operator"
cp -r "$operator_dir/." "$root/opt/operator/"
in_root useradd --create-home --shell /bin/sh ana
examples=/usr/share/doc/vintok32/examples
expected="$tree/tests/data/expected"

# The program as USER (ana or root) started in FOLDER, with the stand-in
# operator reading START (fob number the same; empty: no read) on PORT
# (empty: none); prints what the operator saw.
work() { # USER FOLDER START PORT PROGRAM [ARG...]
  local user=$1 folder=$2 start=$3 port=$4 home=/home/$1 ids
  shift 4
  [[ $user == root ]] && home=/root
  ids="$(in_root id -u "$user"):$(in_root id -g "$user")"
  chroot --userspec="$ids" "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="$home" \
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/opt/operator QT_QPA_GENERIC_PLUGINS=vintokoperator \
    ${port:+ONEWIRE_DEFAULT_PORT=$port} ${start:+VINTOK_OPERATOR_START=$start VINTOK_OPERATOR_FOB=$start} \
    /bin/sh -c 'cd "$0" && exec timeout 60 "$@" 2>>/tmp/program-errors.txt' "$folder" "$@"
}
expect_line() { # OUTPUT LINE WHAT
  grep -qxF "$2" <<<"$1" || fail "$3: expected \"$2\", the operator saw: $(tr '\n' '|' <<<"$1")"
}
same_files() { # FOLDER EXPECTED_NAME
  cmp -s "$expected/$2.log" "$root$1/ibutton.log" || fail "$1/ibutton.log differs from $2.log"
  cmp -s "$expected/$2.kor" "$root$1/ibutton.kor" || fail "$1/ibutton.kor differs from $2.kor"
}

fob="sim:$examples/fob-worked-example.txt"
# From the menu: the first start makes ~/vintok with the sample event file.
seen=$(work ana /home/ana 12 "$fob" vintok32 --menu)
expect_line "$seen" "title: KESTRIX - /home/ana/vintok" "the menu start"
cmp -s "$root/usr/share/vintok32/vintok.ini" "$root/home/ana/vintok/vintok.ini" ||
  fail "~/vintok/vintok.ini is not the sample event file"
same_files /home/ana/vintok worked_example
say "vintok32 from the menu: ~/vintok made, worked example read, files as expected"

# From a terminal, in a folder of the user's with the sample copied in.
mkdir "$root/home/ana/event"
cp "$root$examples/vintok.ini" "$root/home/ana/event/"
chown -R --reference="$root/home/ana" "$root/home/ana/event"
seen=$(work ana /home/ana/event 12 "$fob" vintok32-earlier)
expect_line "$seen" "title: KESTRIX - /home/ana/event" "the terminal start"
same_files /home/ana/event worked_example_earlier
say "vintok32-earlier from a terminal: worked example read in its folder, files as expected"

# Without a port.
seen=$(work ana /home/ana "" "" vintok32)
expect_line "$seen" "box: Please set port first" "the start without a port"
# Root, who may write anywhere, still keeps the files out of /usr/bin.
seen=$(work root /root "" "$fob" vintok32)
expect_line "$seen" "title: KESTRIX - /root" "root's start"
stray=$(cd "$root/usr/bin" && ls -d vintok.ini ibutton.* 2>/dev/null || true)
[[ -z $stray ]] || fail "files beside the installed program: $stray"
say "no port: \"Please set port first\"; root's files in /root, none in /usr/bin"

tools=$(in_root dpkg -L vintok32 | grep '^/usr/bin/' | grep -vxE '/usr/bin/vintok32(-earlier)?' || true)
for tool in $tools; do
  help=$(in_root "$tool" --help 2>&1) || fail "$tool --help ended with an error"
  [[ -n $help ]] || fail "$tool --help printed nothing"
done
say "--help answered by: $(echo $tools)"

before=$(cd "$root/home/ana" && find vintok event -type f -exec sha256sum {} + | sort)
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vintok32 >/dev/null 2>&1 ||
  fail "the package could not be removed"
after=$(cd "$root/home/ana" && find vintok event -type f -exec sha256sum {} + | sort)
[[ "$before" == "$after" ]] || fail "removing the package changed the event folders"
[[ ! -e $root/usr/bin/vintok32 ]] || fail "the program is still there after removing the package"
say "package removed and purged; the event folders and their $(wc -l <<<"$after") files are untouched"
say "passed"
