#!/usr/bin/env bash
# Runs the tests that use sockets, processes, threads or timing over and over while every core is kept
# busy, and reports each failure with its output and each hang with the stacks of its threads.
#
#   tools/stress.sh [-n REPETITIONS] [-t SECONDS] [-R REGEX] [-j JOBS] [--preset PRESET] [--normal-priority]
#
#   -n   repetitions (default 25)
#   -t   time budget in seconds: no repetition starts after it (default 3600)
#   -R   the tests (a ctest regular expression; default: every test of the kinds above)
#   -j   tests run side by side (default 4)
#   --preset   the CMake preset whose build is tested (default native); it must be built
#   --normal-priority   the busy loops run at normal priority, as a modelling tool that exports does,
#              so that the tests get no more of the cores than their fair share
#
# A test that runs longer than HALVO_STRESS_HANG seconds (default 300: the plug-in flow runs all its
# cases in one program, some two minutes on a busy machine) counts as hung: the stacks of its
# threads (and of the programs it started) are taken with gdb, then it is killed. The load is one busy
# loop per core, under `nice -n 19` (it only takes what nothing else wants) unless --normal-priority.
# Tests that start programs recognise them by name over /proc, and the viewer's single-instance lock
# and channel live in the user's runtime folder, so when it can (root and unshare) the run goes into a
# PID namespace of its own with a private /tmp, a runtime folder there and its own virtual display:
# programs of other runs on the machine neither see nor disturb it. The logs stay in build/PRESET/stress. Exit code 0
# when every repetition passed, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=25
budget=3600
jobs=4
preset=native
priority=19
regex='CommandSender|CommandReply|IPC|Ipc|ServerTest|ReceiverTest|ClientBoot|ClientLoad|ClientFlow|ClientPlugin|ClientTest|ProcessTest|ProcessSteps|ViewerProgram|ImporterTest|FbxJobs|SceneFolder|MoveFolder|HoloRuntimeGLTest'
while [[ $# -gt 0 ]]; do
  case $1 in
    -n) repetitions=$2; shift 2 ;;
    -t) budget=$2; shift 2 ;;
    -R) regex=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --preset) preset=$2; shift 2 ;;
    --normal-priority) priority=0; shift ;;
    *) echo "stress: unknown option $1" >&2; exit 2 ;;
  esac
done
hang=${HALVO_STRESS_HANG:-300}

if [[ -z ${HALVO_STRESS_NAMESPACE:-} && $(id -u) -eq 0 ]] && unshare --pid --fork --mount-proc true 2>/dev/null; then
  again=(-n "$repetitions" -t "$budget" -R "$regex" -j "$jobs" --preset "$preset")
  ((priority == 0)) && again+=(--normal-priority)
  exec unshare --pid --fork --mount-proc env HALVO_STRESS_NAMESPACE=1 bash "$0" "${again[@]}"
fi
if [[ -n ${HALVO_STRESS_NAMESPACE:-} ]]; then
  # A private /tmp, unless the checkout itself lies there (it would be hidden).
  [[ $PWD == /tmp/* ]] || mount -t tmpfs -o mode=1777 tmpfs /tmp
  unset DISPLAY # the display's socket was in the /tmp left behind
  # The runtime folder's fallback below the home is shared by every run of the user: this run's own.
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/halvo-runtime.XXXXXX) # mktemp makes it 0700
  export XDG_RUNTIME_DIR
fi
command -v gdb >/dev/null || { echo "stress: gdb is missing (tools/install-deps.sh installs it)" >&2; exit 2; }
[[ -n ${DISPLAY:-} ]] || source tools/xvfb.sh # tests labelled gl and the programs draw on it

[[ -d build/$preset ]] || { echo "stress: build/$preset is missing: build the preset first" >&2; exit 2; }
out=build/$preset/stress
rm -rf "$out"
mkdir -p "$out"
load=()
stop_load() {
  local pid
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
  load=()
}
trap 'stop_load; [[ -z ${_halvo_xvfb_pid:-} ]] || kill "$_halvo_xvfb_pid" 2>/dev/null || true; rm -f "${_halvo_xvfb_number:-}"' EXIT
for _ in $(seq 1 "$(nproc)"); do
  nice -n "$priority" bash -c 'while :; do :; done' &
  load+=($!)
done

# Every process below $1, children first.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}

# Takes the stacks of a test that runs too long, and of every program it started, then kills them.
watch_ctest() {
  local ctest_pid=$1 log=$2 test_pid dumped=" "
  while kill -0 "$ctest_pid" 2>/dev/null; do
    sleep 2
    for test_pid in $(ps -o pid= --ppid "$ctest_pid" 2>/dev/null); do
      local age
      age=$(ps -o etimes= -p "$test_pid" 2>/dev/null | tr -d ' ') || continue
      [[ -n $age && $age -ge $hang && $dumped != *" $test_pid "* ]] || continue
      dumped+="$test_pid "
      local tree pid
      tree=$(descendants "$test_pid")
      {
        echo "=== hang: $(tr '\0' ' ' </proc/"$test_pid"/cmdline 2>/dev/null) (running ${age} s)"
        for pid in $test_pid $tree; do
          echo "--- stacks of $pid: $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)"
          timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)' || true
        done
      } >>"$log"
      kill -9 $tree "$test_pid" 2>/dev/null || true
    done
  done
}

started=$SECONDS
passed=0
failed=0
hung=0
ran=0
for repetition in $(seq 1 "$repetitions"); do
  if ((SECONDS - started >= budget)); then
    echo "stress: time budget of ${budget} s used up after $ran repetitions"
    break
  fi
  log=$out/repetition-$repetition.log
  stacks=$out/hangs-$repetition.log
  : >"$stacks"
  set +e
  ctest --preset "$preset" -R "$regex" --parallel "$jobs" --timeout $((hang * 3)) --output-on-failure \
    >"$log" 2>&1 &
  ctest_pid=$!
  watch_ctest "$ctest_pid" "$stacks"
  wait "$ctest_pid"
  result=$?
  set -e
  ran=$((ran + 1))
  if [[ $result -eq 0 && ! -s $stacks ]]; then
    passed=$((passed + 1))
    echo "stress: repetition $repetition passed ($(grep -o 'out of [0-9]*' "$log" | sed 's/out of //') tests)"
    continue
  fi
  failed=$((failed + 1))
  [[ -s $stacks ]] && hung=$((hung + 1))
  echo "stress: repetition $repetition FAILED"
  # The failed tests with their output (ctest prints output only for those), then any hang's stacks.
  grep -vE '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed )' "$log" || true
  [[ -s $stacks ]] && cat "$stacks"
done
stop_load
echo "stress: $ran repetitions in $((SECONDS - started)) s: $passed passed, $failed failed ($hung with a hang); logs in $out"
[[ $failed -eq 0 && $ran -gt 0 ]]
