# Shared by ./run, ./test and bench/run: install what a fresh Debian 12
# machine lacks, then configure and build a tree. Sourced, not run.

# What building and running the program needs (./run).
numbrook_run_packages=(
  g++ cmake make pkg-config
  libncurses-dev libasound2-dev libcairo2-dev fonts-dejavu-core libespeak-ng-dev
  libsqlite3-dev libpq-dev
)
# What only the tests and the benchmarks need on top (./test, bench/run).
numbrook_test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux screen poppler-utils postgresql
  clang libclang-rt-14-dev llvm-14 clang-format clang-tidy-22
)
# Printing through CUPS: libcups's header for the build (the library is
# opened when a report first goes to CUPS); for the tests
# (testing/cups_server.h) a cupsd of their own, its admin commands, and the
# PDF printer driver its queues print with.
numbrook_run_packages+=(libcups2-dev)
numbrook_test_packages+=(
  cups cups-client cups-filters
)
# The end-to-end runs in real terminal emulators (acceptance/
# emulator_session.h): an X server without a screen, the emulators with
# xterm's bitmap fonts and Mesa's software renderer for kitty, real key
# events, and screenshots.
numbrook_test_packages+=(
  xvfb xterm xfonts-base kitty libgl1-mesa-dri xdotool imagemagick
)
# The Debian package (cmake/package.cmake) and its tests: CPack's DEB
# generator with dpkg-shlibdeps and file, lintian, and mmdebstrap for the
# clean Debian 12 root it is installed into.
numbrook_test_packages+=(
  dpkg-dev file lintian mmdebstrap man-db
)

# Installed without what they only recommend: clang-tidy-22's recommends
# bring a second compiler's development files (llvm-22-dev and the rest,
# 540 MB) that the lint does not use.
numbrook_without_recommends=(clang-tidy-22)

# The formatting check (lint.format) of ./test: on once the tree has been
# formatted with .clang-format.
numbrook_format_check=ON

# numbrook_install_missing STAMP PACKAGE...: installs the packages that are
# missing (as root), or prints the line that installs them and exits. Once
# all are there it writes their list into STAMP; while STAMP holds the same
# list and is newer than dpkg's status file (nothing installed or removed
# since), the check is skipped, so an up-to-date start spawns no dpkg-query.
numbrook_install_missing() {
  local stamp=$1 missing=() p
  shift
  if [ -f "$stamp" ] && [ "$stamp" -nt /var/lib/dpkg/status ] && [ "$(<"$stamp")" = "$*" ]; then
    return 0
  fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local with=() without=() line
    for p in "${missing[@]}"; do
      if [[ " ${numbrook_without_recommends[*]} " == *" $p "* ]]; then
        without+=("$p")
      else
        with+=("$p")
      fi
    done
    line="apt-get update"
    [ ${#with[@]} -eq 0 ] || line+=" && apt-get install -y ${with[*]}"
    [ ${#without[@]} -eq 0 ] || line+=" && apt-get install -y --no-install-recommends ${without[*]}"
    if [ "$(id -u)" -ne 0 ]; then
      echo "numbrook needs these packages; as root run:" >&2
      echo "  $line" >&2
      exit 1
    fi
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    [ ${#with[@]} -eq 0 ] || apt-get install -y -qq "${with[@]}" >&2
    [ ${#without[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${without[@]}" >&2
  fi
  mkdir -p "$(dirname "$stamp")"
  echo "$*" >"$stamp"
}

# numbrook_configure ROOT DIR [CMAKE ARGS...]: configures DIR with these
# arguments when it has no cache yet or was last configured with others
# (kept in DIR/numbrook-configure.args).
numbrook_configure() {
  local root=$1 dir=$2 args
  shift 2
  args="-DCMAKE_BUILD_TYPE=RelWithDebInfo $*"
  # ccache, where the machine has it, makes a rebuild of unchanged sources
  # (another branch, a tree made again) a matter of seconds.
  # Said either way, so a tree outlives ccache's removal.
  if command -v ccache >/dev/null 2>&1; then
    args="$args -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  else
    args="$args -DCMAKE_CXX_COMPILER_LAUNCHER="
  fi
  if [ -f "$root/$dir/CMakeCache.txt" ] && [ -f "$root/$dir/numbrook-configure.args" ] &&
    [ "$(<"$root/$dir/numbrook-configure.args")" = "$args" ]; then
    return 0
  fi
  # shellcheck disable=SC2086  # the arguments are words without blanks
  cmake -S "$root" -B "$root/$dir" $args >/dev/null
  echo "$args" >"$root/$dir/numbrook-configure.args"
}

# numbrook_make ROOT DIR TARGET...: builds the targets, showing only what is
# rebuilt (make's "Built target" lines for the parts already up to date are
# left out, so an up-to-date build prints nothing).
numbrook_make() {
  local root=$1 dir=$2
  shift 2
  local targets=() t
  for t in "$@"; do targets+=(--target "$t"); done
  # A target added since the tree was generated is unknown to its Makefile
  # until CMake runs again; the check runs it only when a CMake file changed.
  cmake --build "$root/$dir" --target cmake_check_build_system -- --no-print-directory >/dev/null
  cmake --build "$root/$dir" "${targets[@]}" -j "$(nproc)" -- --no-print-directory 2>&1 |
    { grep --line-buffered -v -E '^\[ *[0-9]+%\] Built target |^Consolidate compiler generated dependencies' || true; } >&2
  return "${PIPESTATUS[0]}"
}

# ./run's tree: only the program and its help file. A tree that ./run makes
# has no tests; a tree that ./test made before is used as it is. While no
# source, CMake or help file is newer than the last good build's stamp (and
# no package changed since), make is not asked at all: its own up-to-date
# check over every target takes a quarter of a second.
numbrook_build_program() {
  local root=$1 stamp=$1/build/numbrook-built.stamp changed
  if [ -f "$stamp" ] && [ -x "$root/build/numbrook" ] && [ "$stamp" -nt /var/lib/dpkg/status ]; then
    changed=$(find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o \
      \( -name '*.cpp' -o -name '*.h' -o -name 'CMakeLists.txt' -o -name '*.cmake' \
      -o -name '*.HLP' \) -newer "$stamp" -print -quit)
    [ -z "$changed" ] && return 0
  fi
  if [ ! -f "$root/build/CMakeCache.txt" ]; then
    numbrook_configure "$root" build -DBUILD_TESTING=OFF -DNUMBROOK_BENCH=OFF
  fi
  # Stamped as the build starts, so a file saved during it is seen next time.
  touch "$stamp.next"
  numbrook_make "$root" build numbrook
  mv "$stamp.next" "$stamp"
}

# ./test's plain tree: the program, the end-to-end tests, the benchmarks and
# what the lint tests read; the unit tests are built and run in the
# sanitizer tree only. Warnings stay warnings here, since ./run builds the
# program in this tree too; the checked trees below build the same sources
# with the same compiler as errors.
numbrook_build_tested() {
  local root=$1
  numbrook_configure "$root" build -DBUILD_TESTING=ON -DNUMBROOK_UNIT_TESTS=OFF \
    -DNUMBROOK_BENCH=ON -DNUMBROOK_FORMAT_CHECK="$numbrook_format_check"
  numbrook_make "$root" build all
}

# The checked trees of ./test (cmake/sanitizers.cmake), warnings as errors:
# the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, with
# the end-to-end tests of build/ run against the programs built so (built
# once, in build/, which must be built first), the threaded code's tests
# under ThreadSanitizer, and the fuzzers. Each says which tree it builds,
# and when it is built, for the waiting ./test.
numbrook_build_checked() {
  local root=$1 checked=-DCMAKE_PROJECT_INCLUDE=$1/cmake/sanitizers.cmake
  echo "== build-asan"
  numbrook_configure "$root" build-asan "$checked" -DNUMBROOK_BENCH=OFF -DNUMBROOK_WERROR=ON \
    -DNUMBROOK_LINT=OFF -DNUMBROOK_END_TO_END_FROM="$root/build"
  numbrook_make "$root" build-asan all
  echo "== built build-asan"
  # ThreadSanitizer over the tests of the code that starts threads: the
  # voice's speech thread and the end's grace thread.
  echo "== build-tsan"
  numbrook_configure "$root" build-tsan "$checked" -DNUMBROOK_SANITIZE=thread -DNUMBROOK_BENCH=OFF \
    -DNUMBROOK_WERROR=ON -DNUMBROOK_LINT=OFF
  numbrook_make "$root" build-tsan platform_test audio_test
  echo "== built build-tsan"
  echo "== build-fuzzers"
  numbrook_configure "$root" build-fuzzers "$checked" -DNUMBROOK_BENCH=OFF -DBUILD_TESTING=OFF \
    -DNUMBROOK_WERROR=ON -DCMAKE_CXX_COMPILER=clang++
  numbrook_make "$root" build-fuzzers numbrook_fuzzers
  echo "== built build-fuzzers"
}
