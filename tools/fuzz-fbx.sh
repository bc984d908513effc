#!/usr/bin/env bash
# Builds the FBX parser fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), replays the
# seed corpus and regression cases, then fuzzes for a bounded time.
#   tools/fuzz-fbx.sh [SECONDS] [extra libFuzzer options...]     (default 60 seconds; 0 = replay only)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
out=build/fuzz
mkdir -p "$out/seeds" "$out/corpus"

sources=(fbx/FbxEvaluate.cpp fbx/FbxImport.cpp fbx/FbxMath.cpp fbx/FbxObjects.cpp fbx/FbxParser.cpp fbx/FbxTriangulate.cpp fbx/FbxJobs.cpp
  platform/LargeMemory.cpp platform/posix/RegularFile.cpp)
common=(-std=c++20 -I. -DSPDLOG_FMT_EXTERNAL -DSPDLOG_COMPILED_LIB)

echo "=== fuzz: build"
clang++ "${common[@]}" -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  fbx/fuzz/FbxFuzz.cpp "${sources[@]}" -ldeflate -lspdlog -lfmt -o "$out/fbx_fuzz"
clang++ "${common[@]}" -O1 fbx/fuzz/MakeSeeds.cpp fbx/testing/FbxWriter.cpp fbx/FbxParser.cpp platform/LargeMemory.cpp -lz -ldeflate -o "$out/fbx_make_seeds"

# Seeds: the ASCII fixtures, their binary variants, and the regression cases kept in the repository.
"$out/fbx_make_seeds" "$out/seeds" tests/data/fbx/fixtures/*.fbx
seeds=(tests/data/fbx/fixtures "$out/seeds" tests/data/fbx/corpus)

echo "=== fuzz: replay $(ls "${seeds[@]}" | grep -c '\.fbx\|^[0-9a-f]\{40\}$') seeds and regression cases"
"$out/fbx_fuzz" -runs=0 -timeout=10 "${seeds[@]}" 2>"$out/replay.log" || { tail -50 "$out/replay.log"; exit 1; }

if [[ "$seconds" -gt 0 ]]; then
  echo "=== fuzz: ${seconds} s"
  "$out/fbx_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" -print_final_stats=1 "$@" "$out/corpus" "${seeds[@]}" 2>"$out/fuzz.log" \
    || { tail -80 "$out/fuzz.log"; exit 1; }
  grep -E "stat::number_of_executed_units|Done" "$out/fuzz.log" | tail -2
fi
