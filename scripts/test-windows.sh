#!/bin/sh
# Cross-builds mk.exe with mingw-w64 and runs the Windows tests under Wine.
set -eu
echo "test-windows: nothing to run yet"
