#!/usr/bin/env bash
# Builds the command fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer): a
# request decoded and executed on a Viewer with a small scene. Replays the seeds (one request of each
# of the fourteen commands) and the regression cases, then fuzzes for a bounded time.
#   tools/fuzz-commands.sh [SECONDS] [extra libFuzzer options...]     (default 30 seconds; 0 = replay only)
# HALVO_FUZZ_JOBS limits the build's parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
root=$PWD
out=$root/build/fuzz-commands
# Warnings that only clang raises in code the GCC builds check stay warnings here.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -Wno-error=unused-private-field"

echo "=== command fuzz: build"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" -DHALVO_BUILD_TESTS=OFF -DHALVO_BUILD_BENCHMARKS=OFF \
  -DHALVO_BUILD_COMMAND_FUZZER=ON >"$out.configure.log" 2>&1 || { tail -30 "$out.configure.log"; exit 1; }
cmake --build "$out" --parallel "${HALVO_FUZZ_JOBS:-$(nproc)}" --target halvo_commands_fuzz halvo_commands_make_seeds

mkdir -p "$out/seeds" "$out/corpus" "$out/run"
"$out/viewer/halvo_commands_make_seeds" "$out/seeds"
seeds=("$out/seeds")
# Regression cases: requests that once failed, kept once fixed.
[[ -d "$root/tests/data/commands/corpus" ]] && seeds+=("$root/tests/data/commands/corpus")

# The fuzzer writes the scene file its seeds open into the folder it runs in.
cd "$out/run"
echo "=== command fuzz: replay $(find "${seeds[@]}" -type f | wc -l) seeds and regression cases"
"$out/viewer/halvo_commands_fuzz" -runs=0 -timeout=10 "${seeds[@]}" 2>"$out/replay.log" || { tail -50 "$out/replay.log"; exit 1; }

if [[ "$seconds" -gt 0 ]]; then
  echo "=== command fuzz: ${seconds} s"
  "$out/viewer/halvo_commands_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" -print_final_stats=1 "$@" "$out/corpus" "${seeds[@]}" 2>"$out/fuzz.log" \
    || { tail -80 "$out/fuzz.log"; exit 1; }
  grep -E "stat::number_of_executed_units|Done" "$out/fuzz.log" | tail -2
fi
