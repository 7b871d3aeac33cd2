#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
  g++ cmake make ninja-build pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev libglib2.0-dev
  xvfb xauth x11-utils libx11-6 libxtst6  # the interactive tests on a virtual X server
  liblapacke-dev libopenblas-dev libopenblas0-serial libeigen3-dev
  ghostscript librsvg2-bin
  netcdf-bin python3-numpy python3-netcdf4 python3-meshio python3-vtk9
  python3-gmsh  # with gmsh: the benchmarks against the peer systems
)
# The fuzz build (KX_FUZZ_RUN=1, as in CI) needs clang 16 with libFuzzer.
if [ "${KX_FUZZ_RUN:-0}" = 1 ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
