# Shared by ./run and ./test: install what a fresh Debian 12 machine lacks,
# then configure and build into build/. Sourced, not run.

numbrook_packages=(
  g++ cmake make pkg-config
  libncurses-dev libasound2-dev libcairo2-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  tmux poppler-utils
)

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

numbrook_build() {
  local root=$1
  if [ ! -f "$root/build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$root/build" -j "$(nproc)" -- --no-print-directory >&2
}
