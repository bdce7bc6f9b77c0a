#!/usr/bin/env bash
# The Debian package checked as an admin meets it (cmake/package.cmake).
# Run by CTest, one step a test:
#
#   package_check.sh make BUILD VERSION SOURCE   packs BUILD into BUILD/package-check/
#   package_check.sh lintian BUILD VERSION       lintian finds no error in it
#   package_check.sh install BUILD VERSION       installs it into a clean Debian 12
#                                                root, drills from it, purges it
#
# The clean root is made once with mmdebstrap and kept as a tarball,
# BUILD/package-root.tar, with the archives of the package's dependencies in
# its apt cache, so that the install takes nothing from the network; it is
# made again when the list it was made for (BUILD/package-root.list) is no
# longer the same. Each run unpacks it afresh (under $TMPDIR or /var/tmp)
# and works in it through chroot in a mount and process namespace of its
# own, so nothing is mounted or left running on this machine, however the
# run ends.
#
# Where no root can be made (not root, no mmdebstrap, no Debian mirror) the
# install step is skipped with a line saying why; only under CI=true does it
# fall back on installing into this machine itself (dpkg -i, apt-get -f
# install), never where numbrook is already installed. Exit status 77 is a
# skip (SKIP_RETURN_CODE).
set -Eeuo pipefail
# A command that fails where no check expects it says where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
step=$1 build=$2 version=$3
out=$build/package-check
deb_name=numbrook_${version}_amd64.deb
deb=$out/$deb_name
readonly skip=77

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The package's Depends and Recommends as bare names, one a line, sorted.
dependency_names() {
  { dpkg-deb -f "$deb" Depends; dpkg-deb -f "$deb" Recommends; } |
    tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/[[:space:]]//g' | grep -v '^$' | sort -u
}

make_package() {
  local source=$1 listing names soname library owner wanted checked=()
  rm -rf "$out"
  cpack --config "$build/CPackConfig.cmake" -B "$out" >"$build/package-check.log" 2>&1 ||
    { cat "$build/package-check.log" >&2; fail "cpack failed"; }
  [ -f "$deb" ] || fail "no $deb_name: $(ls "$out")"
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for wanted in ./usr/bin/numbrook ./usr/share/numbrook/NUMBROOK.HLP \
    ./usr/share/man/man6/numbrook.6.gz ./usr/share/doc/numbrook/copyright \
    ./usr/share/doc/numbrook/changelog.gz ./usr/share/doc/numbrook/README.md.gz; do
    grep -qx -- "$wanted" <<<"$listing" || fail "$wanted is not in the package:
$listing"
  done
  # The changelog's latest entry is this version.
  [[ $(head -n 1 "$source/cmake/package/changelog") == "numbrook ($version) "* ]] ||
    fail "cmake/package/changelog does not begin with numbrook ($version)"
  # Every library the program links (its NEEDED entries) or opens by its
  # soname (a quoted "libNAME.so.N" in the program's sources) comes from a
  # package it depends on or recommends, as this machine's packages say.
  names=$(dependency_names)
  for soname in $({
    readelf -d "$build/numbrook" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p'
    grep -rhoE --include='*.cpp' --include='*.h' --exclude='*_test.cpp' --exclude='*_testing.*' \
      --exclude-dir='build*' --exclude-dir=testing --exclude-dir=bench --exclude-dir=fuzz \
      --exclude-dir=acceptance '"lib[a-z0-9_+-]+\.so\.[0-9]+"' "$source" | tr -d '"'
  } | sort -u); do
    # (awk reads to the end: ldconfig is not cut off mid-write.)
    library=$(ldconfig -p | awk -v n="$soname" '$1 == n && /x86-64/ && !found {print $NF; found = 1}')
    [ -n "$library" ] || fail "$soname is not on this machine to find its package"
    # dpkg may know the file under /usr/lib or under /lib.
    library=$(readlink -f "$library")
    owner=$({ dpkg -S "$library" || dpkg -S "${library#/usr}" || true; } 2>/dev/null | cut -d: -f1)
    [ -n "$owner" ] || fail "no package holds $library"
    grep -qx "$owner" <<<"$names" ||
      fail "the program uses $soname ($owner), which the package neither depends on nor recommends"
    checked+=("$soname:$owner")
  done
  echo "made $deb_name; libraries from its dependencies: ${checked[*]}"
}

run_lintian() {
  [ -f "$deb" ] || fail "no $deb (the package.make test makes it)"
  command -v lintian >/dev/null || fail "lintian is missing (cmake/bootstrap.sh installs it)"
  local report status=0
  report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
  grep -v 'running with root privileges' <<<"$report" || true
  [ "$status" -eq 0 ] || fail "lintian found errors"
  echo "lintian: no errors"
}

# The root as a tarball, made again when what it is made of changed.
readonly suite=bookworm
root_tar=$build/package-root.tar
root_list=$build/package-root.list
make_root() {
  local list log
  list="$suite apt man-db | $(dependency_names | tr '\n' ' ')"
  if [ -f "$root_tar" ] && [ -f "$root_list" ] && [ "$(<"$root_list")" = "$list" ]; then
    return 0
  fi
  echo "making the clean root: $list"
  rm -f "$root_tar" "$root_list"
  log=$build/package-root.log
  # Lists and archives stay in the root: apt installs from them offline.
  if ! mmdebstrap --variant=apt --include=man-db --skip=cleanup/apt/lists \
    --skip=cleanup/apt/cache --customize-hook='chroot "$1" apt-get clean' \
    --customize-hook="chroot \"\$1\" apt-get install --download-only -y -q $(dependency_names | tr '\n' ' ')" \
    --format=tar "$suite" "$root_tar.part" >"$log" 2>&1; then
    rm -f "$root_tar.part"
    tail -n 5 "$log" >&2
    return 1
  fi
  mv "$root_tar.part" "$root_tar"
  echo "$list" >"$root_list"
}

# in_root DIR COMMAND...: COMMAND run as root in the unpacked root DIR, with
# its own /proc, in namespaces that end with it.
in_root() {
  local dir=$1
  shift
  unshare --mount --pid --fork --kill-child --propagation private \
    sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$dir" \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# on_host HOME COMMAND...: COMMAND run on this machine with HOME as its home.
on_host() {
  local home=$1
  shift
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" LANG=C.UTF-8 TERM=dumb \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# The paths of the root that a package may own: all but the caches, logs,
# apt's and dpkg's own records, the home and scratch folders, and the
# backups the shadow tools keep of the user and group files (dbus, which
# the libraries bring, adds a user and takes it away again).
root_paths() {
  (cd "$1" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./run -o -path ./tmp \
    -o -path ./root -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt \
    -o -path ./var/lib/dpkg \) -prune -o \
    ! -regex '[.]/etc/\(passwd\|group\|shadow\|gshadow\)-' -print | sort)
}

# What follows runs the installed program through "${run[@]}" (in_root
# DIR or on_host HOME), its home being $home on this machine.

# The installed program's version, help file and manual page.
check_installed() {
  local said manual
  said=$("${run[@]}" numbrook --version)
  [ "$(head -n 1 <<<"$said")" = "numbrook $version" ] || fail "--version: $said"
  grep -qx "help file: /usr/share/numbrook/NUMBROOK.HLP" <<<"$said" ||
    fail "the installed program does not find its help file: $said"
  manual=$("${run[@]}" man -P cat 6 numbrook 2>&1) || fail "man 6 numbrook: $manual"
  grep -q "numbrook - arithmetic drill for pupils, in a terminal" <<<"$manual" ||
    fail "man 6 numbrook does not show the page: $manual"
}

# A short drill in plain mode, its lines through a pipe: the request
# screen's help, then twenty additions of the series 7, each answered
# right, with a report printed as a PDF, the problems spoken into a WAV
# file and the run kept in the history, so that the help file is found and
# the libraries recommended are there and found.
drill() {
  local line answered=0 problem transcript=$out/drill.txt pid
  : >"$transcript"
  coproc DRILL {
    "${run[@]}" sh -c 'cd "$HOME" && exec numbrook --plain --sound=silent --seed=7 \
      --printer="pdf:$HOME/report.pdf" --speak="wav:$HOME/speech.wav"' 2>&1
  }
  pid=$DRILL_PID
  exec {to}>&"${DRILL[1]}" {from}<&"${DRILL[0]}"
  say() { printf '%s\n' "$1" >&"$to"; }
  # wait_for PREFIX: reads lines until one starts with PREFIX.
  wait_for() {
    while IFS= read -r -t 30 line <&"$from"; do
      printf '%s\n' "$line" >>"$transcript"
      [[ $line == "$1"* ]] && return 0
    done
    cat "$transcript" >&2
    fail "the drill never said '$1'"
  }
  wait_for "Request and Do Math Problems, 1 of 2" && say ""
  wait_for "Your name: (empty)" && say "Pat"
  # F1's help, read from the installed help file.
  wait_for "Type of problem: multiplication" && say "help"
  wait_for "THE REQUEST SCREEN"
  wait_for "Type esc to close the help." && say "esc"
  wait_for "Type of problem: multiplication" && say "addition"
  wait_for "What series: 7" && say "7"
  wait_for "Print grade report: no" && say "yes"
  wait_for "How many problems: 20" && say "ctrl-enter"
  while [ "$answered" -lt 20 ]; do
    problem=""
    while IFS= read -r -t 30 line <&"$from"; do
      printf '%s\n' "$line" >>"$transcript"
      if [[ $line =~ ^([0-9]+)\ \+\ ([0-9]+)\ =$ ]]; then
        problem=$((BASH_REMATCH[1] + BASH_REMATCH[2]))
        break
      fi
    done
    [ -n "$problem" ] || { cat "$transcript" >&2; fail "no problem after $answered answers"; }
    say "$problem"
    answered=$((answered + 1))
  done
  wait_for "Run ended. Right answers: 20, attempts: 20."
  wait_for "Request and Do Math Problems, 1 of 2" && say "quit"
  exec {to}>&-
  wait "$pid" || fail "the drill ended with status $?"
  exec {from}<&-
}

# What the drill used: SQLite for the history, cairo and DejaVu Sans Mono
# for the PDF, espeak-ng for the speech.
check_drill() {
  local csv
  csv=$("${run[@]}" numbrook history --csv)
  grep -q '^[^,]*,[^,]*,Pat,.*,addition,7,20,20,20,' <<<"$csv" || fail "no run in the history: $csv"
  [ "$(head -c 5 "$home/report.pdf")" = "%PDF-" ] || fail "no PDF report"
  grep -aq 'DejaVuSansMono' "$home/report.pdf" || fail "the PDF is not in DejaVu Sans Mono"
  [ "$(stat -c %s "$home/speech.wav")" -gt 44 ] || fail "nothing spoken into the WAV file"
}

# unpack_root: the kept root unpacked afresh into $dir, removed at the end;
# outside the source tree, whose checks walk every file under it. Fails
# where its device nodes cannot be made or no namespace can be had (a
# container without CAP_MKNOD or CAP_SYS_ADMIN).
unpack_root() {
  dir=$(mktemp -d "${TMPDIR:-/var/tmp}/numbrook-package-root.XXXXXX")
  trap 'rm -rf "$dir"' EXIT
  tar -xf "$root_tar" -C "$dir" 2>"$out/unpack.log" && in_root "$dir" true 2>>"$out/unpack.log"
}

install_in_root() {
  local before after started ended
  run=(in_root "$dir")
  home=$dir/root
  before=$(root_paths "$dir")
  cp "$deb" "$dir/tmp/"

  started=$(date +%s.%N)
  in_root "$dir" sh -c "cd /tmp && apt-get install -y -q ./$deb_name" >"$out/apt-install.log" 2>&1 ||
    { cat "$out/apt-install.log" >&2; fail "apt-get install ./$deb_name failed"; }
  check_installed
  drill
  ended=$(date +%s.%N)
  check_drill

  in_root "$dir" apt-get purge -y -q --autoremove numbrook >"$out/apt-purge.log" 2>&1 ||
    { cat "$out/apt-purge.log" >&2; fail "apt-get purge numbrook failed"; }
  if in_root "$dir" dpkg-query -W numbrook >/dev/null 2>&1; then
    fail "dpkg still knows numbrook after the purge"
  fi
  after=$(root_paths "$dir")
  [ "$before" = "$after" ] || fail "the purge left the root changed:
$(diff <(echo "$before") <(echo "$after") || true)"
  awk -v s="$started" -v e="$ended" 'BEGIN {
    printf "installed and drilled in %.1f s from the clean root; purged, nothing left\n", e - s }'
}

# On this machine itself, for CI where no root can be made.
install_on_host() {
  local files path
  home=$(mktemp -d "$out/home.XXXXXX")
  run=(on_host "$home")
  if [[ $(dpkg-query -W -f '${Status}' numbrook 2>/dev/null || true) == *installed ]]; then
    echo "numbrook is installed on this machine: not installed over"
    exit $skip
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Taken away again however the check ends.
  trap 'dpkg-query -W numbrook >/dev/null 2>&1 && apt-get purge -y -q numbrook >/dev/null 2>&1
    rm -rf "$home"' EXIT
  dpkg -i "$deb" >/dev/null 2>&1 || apt-get -f install -y -q >"$out/apt-install.log" 2>&1 ||
    { cat "$out/apt-install.log" >&2; fail "apt-get -f install failed"; }
  # The package's own files, not the folders it shares with others.
  files=$(dpkg -L numbrook | while IFS= read -r path; do [ -d "$path" ] || echo "$path"; done)
  check_installed
  drill
  check_drill
  apt-get purge -y -q numbrook >/dev/null 2>&1 || fail "apt-get purge numbrook failed"
  while IFS= read -r path; do
    [ ! -e "$path" ] || fail "left after the purge: $path"
  done <<<"$files"
  [ ! -e /usr/share/numbrook ] || fail "left after the purge: /usr/share/numbrook"
  echo "installed on this machine, drilled, purged, nothing left (no clean root could be made)"
}

install_step() {
  [ -f "$deb" ] || fail "no $deb (the package.make test makes it)"
  local why=""
  if [ "$(id -u)" -ne 0 ]; then
    why="not root"
  elif ! command -v mmdebstrap >/dev/null; then
    why="mmdebstrap is missing"
  elif ! make_root; then
    why="mmdebstrap could not make a Debian 12 root (see $build/package-root.log)"
  elif ! unpack_root; then
    why="the root cannot be unpacked and entered here: $(head -n 1 "$out/unpack.log")"
  fi
  if [ -z "$why" ]; then
    install_in_root
  elif [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    echo "no clean root: $why; installing on this machine (CI=true)"
    install_on_host
  else
    echo "skipped: no clean Debian 12 root: $why"
    exit $skip
  fi
}

case $step in
  make) make_package "$4" ;;
  lintian) run_lintian ;;
  install) install_step ;;
  *) fail "unknown step $step" ;;
esac
