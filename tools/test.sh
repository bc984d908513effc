#!/usr/bin/env bash
# The project's test command: installs what is missing, then configures, builds and
# runs every test in the native build and in the sanitizer build, then builds the Windows
# executables with MinGW-w64 and runs their tests under Wine. Prints each lane's wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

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

echo "=== mingw: Windows dependencies, configure, build, test under Wine"
started=$SECONDS
HALVO_CROSS_PREFIX=$(bash tools/install-cross-deps.sh | tail -n 1)
export HALVO_CROSS_PREFIX
cmake --preset mingw -DHALVO_CROSS_PREFIX="$HALVO_CROSS_PREFIX"
cmake --build --preset mingw --parallel "$jobs"
bash tools/with-wine.sh ctest --preset mingw --parallel "$jobs"
times+=("mingw $((SECONDS - started)) s")

echo "=== wall time per lane: ${times[*]}"
