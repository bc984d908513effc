#!/bin/sh
# Runs one Windows program of the cross build under Wine: the crossing emulator CTest uses.
# tools/with-wine.sh prepares the Wine prefix and display; run alone, this falls back to Wine's
# defaults, quiet and without the Mono and Gecko installers.
#
# Now and then, under full parallel load, Wine fails to start a program at all: it ends at once
# with a failure and without a single byte of output. Only that case is tried again (three
# starts at most); a program that ran and failed keeps its result and its output.
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES
loader=wine
if [ -x /usr/lib/wine/wine64 ]; then
    WINELOADER=${WINELOADER:-/usr/lib/wine/wine64}
    export WINELOADER
    loader=/usr/lib/wine/wine64
fi

out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    "$loader" "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge 3 ]; then
        break
    fi
    echo "wine-run: $1 ended with $status before printing anything; starting it again" >&2
    attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
exit "$status"
