#!/usr/bin/env bash
# The project's test command: installs what is missing, then configures, builds and
# runs every test in the native build and in the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
for preset in native asan; do
  echo "=== ${preset}: configure, build, test"
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel "$jobs"
  ctest --preset "$preset" --parallel "$jobs"
done

echo "=== fbx fuzzer: corpus replay and a bounded run"
bash tools/fuzz-fbx.sh 60
