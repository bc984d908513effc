#!/bin/sh
# Runs one Windows program of the cross build under Wine: the crossing emulator CTest uses.
# tools/with-wine.sh prepares the Wine prefix and display; run alone, this falls back to Wine's
# defaults, quiet and without the Mono and Gecko installers.
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES
if [ -x /usr/lib/wine/wine64 ]; then
    WINELOADER=${WINELOADER:-/usr/lib/wine/wine64}
    export WINELOADER
    exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"
