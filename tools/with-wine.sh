#!/usr/bin/env bash
# Runs a command (for example ctest) in a Wine environment made for this run: a fresh Wine prefix
# in a temporary folder with the crash dialog off, a persistent Wine server, an Xvfb display for
# tests that open windows, and message boxes answered without blocking. Everything is torn down
# when the command ends; its exit code is returned.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/halvo-wine.XXXXXX")
xvfb_pid=""
cleanup() {
  WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the given descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $tmp/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; echo "with-wine: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -s $tmp/display ]] || { echo "with-wine: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(cat "$tmp/display")"

export WINEPREFIX=$tmp/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export HALVO_MESSAGEBOX_ANSWER=${HALVO_MESSAGEBOX_ANSWER:-default}
# Keep one Wine server for the whole run: starting it per test program costs time.
mkdir -p "$WINEPREFIX"
wineserver -p
"$here/wine-run.sh" wineboot --init >"$tmp/wineboot.log" 2>&1 ||
  { cat "$tmp/wineboot.log" >&2; echo "with-wine: wineboot failed" >&2; exit 1; }
# A crashing program ends with its exit code instead of waiting on Wine's crash dialog.
"$here/wine-run.sh" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null

set +e
"$@"
status=$?
set -e
exit $status
