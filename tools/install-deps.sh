#!/usr/bin/env bash
# Installs every Debian package that the native build and its tests need, then builds the nng that
# the native builds link (tools/install-nng.sh: Debian's source with the project's patches, cached).
# Idempotent: returns at once when everything is already present.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang-format
  libnng-dev libflatbuffers-dev flatbuffers-compiler
  libspdlog-dev libfmt-dev libglm-dev libtinyobjloader-dev libimgui-dev
  libglfw3-dev libstb-dev zlib1g-dev libdeflate-dev python3-glad
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri glslang-tools assimp-testmodels
  clang libclang-rt-14-dev libassimp-dev
  dpkg-dev gdb
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$(dirname "$0")/install-nng.sh" >/dev/null
