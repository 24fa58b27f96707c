#!/usr/bin/env bash
# Shared by the set-up scripts: installs the Debian packages the build needs, only those missing.
set -euo pipefail

PROJECT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

REQUIRED_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core
)

# The real-time sanitizer's run of the tests (tolvane_realtime_tests): clang's runtime, and lld,
# the linker that redirects processBlock into a real-time context (see CMakeLists.txt).
REALTIME_SANITIZER_PACKAGES=(clang-22 libclang-rt-22-dev lld)

install_missing_packages() {
  local missing=()
  local pkg
  for pkg in "${REQUIRED_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
      exit 1
    fi
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  add_debian_security_archive_when_needed "$sudo" "${missing[@]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Debian 12 brings clang-22 and its sanitizer runtimes through its security archive, which a
# minimal Debian root (debootstrap) does not list: when a package asked for has no candidate, the
# archive is added and the lists read again. $1 is the command that gives root rights ("" or sudo).
add_debian_security_archive_when_needed() {
  local sudo="$1"
  shift
  local pkg
  for pkg in "$@"; do
    if ! apt-cache policy "$pkg" 2>/dev/null | grep -q 'Candidate: [^(]'; then
      local codename
      codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
      [ -n "$codename" ] || return 0
      if ! grep -rqs "$codename-security" /etc/apt/sources.list /etc/apt/sources.list.d/; then
        echo "deb http://deb.debian.org/debian-security $codename-security main" \
          | $sudo tee /etc/apt/sources.list.d/debian-security.list >/dev/null
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
      fi
      return 0
    fi
  done
}

# Configures and builds into $1 (a build directory) with any extra CMake arguments after it.
configure_and_build() {
  local build_dir="$1"
  shift
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$PROJECT_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@"
  cmake --build "$build_dir" --parallel "$(nproc)"
}
