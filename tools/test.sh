#!/usr/bin/env bash
# The project's test command: installs what is missing, then configures, builds and
# runs every test in the native build and in the sanitizer build, runs the tests that use
# sockets, processes, threads or timing a few times more on cores kept busy at normal priority
# (tools/stress.sh), then builds the Windows executables with MinGW-w64 and runs their tests under
# Wine. Prints each lane's wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
source tools/xvfb.sh # tests labelled gl draw on a virtual X display

jobs=$(nproc)
times=()
for preset in native asan; do
  echo "=== ${preset}: configure, build, test"
  started=$SECONDS
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel "$jobs"
  ctest --preset "$preset" --parallel "$jobs"
  times+=("${preset} $((SECONDS - started)) s")
done

echo "=== stress: the tests that use sockets, processes, threads or timing, on busy cores"
started=$SECONDS
bash tools/stress.sh -n 3 -t 420 --normal-priority
times+=("stress $((SECONDS - started)) s")

echo "=== fbx and command fuzzers: corpus replay and a bounded run each"
started=$SECONDS
bash tools/fuzz-fbx.sh 60
bash tools/fuzz-commands.sh 30
times+=("fuzz $((SECONDS - started)) s")

echo "=== mingw: Windows dependencies, configure, build, test under Wine"
started=$SECONDS
HALVO_CROSS_PREFIX=$(bash tools/install-cross-deps.sh | tail -n 1)
export HALVO_CROSS_PREFIX
# A new prefix (new package versions) must not meet package folders cached from the old one.
fresh=()
grep -qxF "HALVO_CROSS_PREFIX:PATH=$HALVO_CROSS_PREFIX" build/mingw/CMakeCache.txt 2>/dev/null || fresh=(--fresh)
cmake --preset mingw "${fresh[@]}" -DHALVO_CROSS_PREFIX="$HALVO_CROSS_PREFIX"
cmake --build --preset mingw --parallel "$jobs"
bash tools/with-wine.sh ctest --preset mingw --parallel "$jobs"
times+=("mingw $((SECONDS - started)) s")

echo "=== wall time per lane: ${times[*]}"
