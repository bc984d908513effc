#!/usr/bin/env bash
# Installs what the Windows cross-build needs and prints the path of its third-party prefix on the
# last line of standard output.
#
# - Debian packages: the MinGW-w64 tool chain, Wine, Xvfb, googletest's sources, and the native
#   packages whose headers (glm, spdlog, fmt, flatbuffers, stb, tinyobjloader) and tools (flatc,
#   glad) the Windows build uses as they are.
# - A prefix of Windows libraries: googletest, and nng, GLFW, Dear ImGui and libdeflate from Debian's source
#   packages (the same versions as the native build's; nng with the project's patches), plus what cmake/mingw-w64/CMakeLists.txt
#   makes. It is cached outside the checkout, under a key made of the package versions and of the
#   recipe, so a second run returns at once:
#     ${HALVO_CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halvo-cross}/<key>, linked as "current".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine64 wine xvfb xauth libgl1-mesa-dri googletest dpkg-dev cmake ninja-build
  libglm-dev libspdlog-dev libfmt-dev libflatbuffers-dev flatbuffers-compiler libstb-dev
  libtinyobjloader-dev python3-glad libnng-dev libglfw3-dev libimgui-dev libdeflate-dev
)

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

versions() {
  dpkg-query -W -f='${db:Status-Abbrev}${Package} ${Version} ${source:Package} ${source:Version}\n' \
    "${packages[@]}" 2>/dev/null || true
}

listing=$(versions)
missing=()
for p in "${packages[@]}"; do
  grep -q "^ii *${p} " <<<"$listing" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "install-cross-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq >&2
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  listing=$(versions)
fi

# The key: every package version above, and the recipe (this script and the prefix project).
recipe=$(cat "$0" "$root/cmake/mingw-w64.cmake" "$root"/cmake/mingw-w64/CMakeLists.txt \
  "$root"/cmake/mingw-w64/*/* "$root"/tools/nng/*.patch | sha256sum | cut -c1-12)

key="mingw-$( (sed 's/^ii *//' <<<"$listing"; echo "$recipe") | sha256sum | cut -c1-16)"
cache=${HALVO_CROSS_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/halvo-cross}
prefix=$cache/$key

if [[ -f $prefix/.complete ]]; then
  ln -sfn "$key" "$cache/current"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [[ ! -f $prefix/.complete ]]; then
  started=$SECONDS
  echo "install-cross-deps: building the Windows prefix $prefix" >&2

  # apt-get source needs source entries for the Debian mirror this machine already uses.
  source_version() { sed -n "s/^ii *$1 [^ ]* \([^ ]*\) \([^ ]*\)\$/\1=\2/p" <<<"$listing"; }
  nng_src=$(source_version libnng-dev)
  glfw_src=$(source_version libglfw3-dev)
  imgui_src=$(source_version libimgui-dev)
  deflate_src=$(source_version libdeflate-dev)
  source "$root/tools/debian-sources.sh"
  halvo_debian_source_entries "${nng_src%%=*}"

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  staging=$prefix.partial
  rm -rf "$staging"
  (cd "$work" && apt-get source -qq "$nng_src" "$glfw_src" "$imgui_src" "$deflate_src" >&2)

  build() { # name source-dir cmake-options...
    local name=$1 src=$2
    shift 2
    echo "install-cross-deps: ${name}" >&2
    cmake -S "$src" -B "$work/build-$name" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" \
      -DHALVO_CROSS_PREFIX="$staging" -DCMAKE_INSTALL_PREFIX="$staging" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=OFF -Wno-dev "$@" >"$work/$name.log" 2>&1 &&
      cmake --build "$work/build-$name" --parallel "$(nproc)" >>"$work/$name.log" 2>&1 &&
      cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 ||
      { cat "$work/$name.log" >&2; echo "install-cross-deps: building ${name} failed" >&2; exit 1; }
  }
  build googletest /usr/src/googletest -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
  # nng with the project's fixes to its ipc transport (see tools/nng/).
  for patch in "$root"/tools/nng/*.patch; do
    patch -d "$work"/nng-*/ -p1 --quiet <"$patch" >&2
  done
  build nng "$work"/nng-*/ -DNNG_TESTS=OFF -DNNG_TOOLS=OFF -DNNG_ENABLE_NNGCAT=OFF
  build glfw "$work"/glfw3-*/ -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  build prefix "$root/cmake/mingw-w64" -DHALVO_IMGUI_SOURCE_DIR="$(echo "$work"/imgui-*/)" \
    -DHALVO_LIBDEFLATE_SOURCE_DIR="$(echo "$work"/libdeflate-*/)"

  sed 's/^ii *//' <<<"$listing" >"$staging/VERSIONS"
  echo "recipe $recipe" >>"$staging/VERSIONS"
  touch "$staging/.complete"
  rm -rf "$prefix"
  mv "$staging" "$prefix"
  echo "install-cross-deps: prefix built in $((SECONDS - started)) s" >&2
fi
ln -sfn "$key" "$cache/current"
echo "$prefix"
