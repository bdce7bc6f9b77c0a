# Shared by ./run and ./test: install what a fresh Debian 12 machine lacks,
# then configure and build into build/ (and, for ./test, the checked trees).
# Sourced, not run.

numbrook_packages=(
  g++ cmake make pkg-config
  libncurses-dev libasound2-dev libcairo2-dev fonts-dejavu-core libespeak-ng-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  tmux poppler-utils
  clang libclang-rt-14-dev llvm-14
)

# Needed by ./test only: the end-to-end runs in real terminal emulators
# (acceptance/emulator_session.h): an X server without a screen, the
# emulators with xterm's bitmap fonts and Mesa's software renderer for
# kitty, real key events, and screenshots.
numbrook_emulator_test_packages=(
  xvfb xterm xfonts-base kitty libgl1-mesa-dri xdotool imagemagick
)
numbrook_packages+=("${numbrook_emulator_test_packages[@]}")

numbrook_install_missing() {
  local missing=() p
  for p in "${numbrook_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "numbrook needs these packages; as root run:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq "${missing[@]}" >&2
}

# numbrook_build_tree ROOT DIR TARGET [CMAKE ARGS...]: configures DIR once
# with the arguments given, then builds TARGET there.
numbrook_build_tree() {
  local root=$1 dir=$2 target=$3
  shift 3
  if [ ! -f "$root/$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
  cmake --build "$root/$dir" --target "$target" -j "$(nproc)" -- --no-print-directory >&2
}

numbrook_build() {
  numbrook_build_tree "$1" build all
}

# The checked trees of ./test (cmake/sanitizers.cmake): the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers.
numbrook_build_checked() {
  local root=$1 checked=-DCMAKE_PROJECT_INCLUDE=$1/cmake/sanitizers.cmake
  numbrook_build_tree "$root" build-asan all "$checked" -DNUMBROOK_BENCH=OFF
  numbrook_build_tree "$root" build-fuzzers numbrook_fuzzers "$checked" -DNUMBROOK_BENCH=OFF \
    -DBUILD_TESTING=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
}
