#!/usr/bin/env bash
# Builds the nng that the native builds link: Debian's source package of the installed libnng-dev with
# the project's patches (tools/nng/*.patch), as a static library, and prints its prefix on the last
# line of standard output. CMake finds it there (cmake/HalvoNng.cmake). It is cached outside the
# checkout under a key made of the source version, the compiler and the recipe, so a second run
# returns at once:
#   ${HALVO_NNG_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halvo-nng}/<key>, linked as "current".
# Needs the packages that tools/install-deps.sh installs (dpkg-dev, cmake, ninja-build, g++, libnng-dev).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

source_version=$(dpkg-query -W -f='${source:Package}=${source:Version}' libnng-dev)
recipe=$(cat "$0" "$root"/tools/nng/*.patch | sha256sum | cut -c1-12)
key="nng-$(echo "$source_version $(c++ -dumpfullversion) $recipe" | sha256sum | cut -c1-16)"
cache=${HALVO_NNG_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/halvo-nng}
prefix=$cache/$key

if [[ ! -f $prefix/.complete ]]; then
  mkdir -p "$cache"
  exec 9>"$cache/.lock"
  flock 9
fi
if [[ ! -f $prefix/.complete ]]; then
  started=$SECONDS
  echo "install-nng: building $source_version with the project's patches into $prefix" >&2
  source "$root/tools/debian-sources.sh"
  halvo_debian_source_entries "${source_version%%=*}"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq "$source_version" >&2)
  src=$(echo "$work"/nng-*/)
  for patch in "$root"/tools/nng/*.patch; do
    patch -d "$src" -p1 --quiet <"$patch" >&2
  done
  staging=$prefix.partial
  rm -rf "$staging"
  {
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$staging" -DNNG_TESTS=OFF \
      -DNNG_TOOLS=OFF -DNNG_ENABLE_NNGCAT=OFF -Wno-dev &&
      cmake --build "$work/build" --parallel "$(nproc)" && cmake --install "$work/build"
  } >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; echo "install-nng: building nng failed" >&2; exit 1; }
  { echo "$source_version"; echo "recipe $recipe"; } >"$staging/VERSIONS"
  touch "$staging/.complete"
  rm -rf "$prefix"
  mv "$staging" "$prefix"
  echo "install-nng: built in $((SECONDS - started)) s" >&2
fi
ln -sfn "$key" "$cache/current"
echo "$prefix"
