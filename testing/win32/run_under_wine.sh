#!/bin/sh
# Runs a Windows program of the build under Wine: the emulator through which
# ctest runs the Windows tests. Never longer than MK_WINE_TIMEOUT seconds.
: "${WINEDEBUG:=-all}"
export WINEDEBUG
exec timeout -k 10 "${MK_WINE_TIMEOUT:-300}" wine "$@"
