#!/bin/sh
# Installs what is missing, builds, and runs every test: the Linux build, the
# Linux build under the address and undefined-behaviour sanitizers, the fuzz
# targets for a fixed number of runs, the thread-sanitizer build of the
# supervision tests, the Debian package installed and removed on this
# machine, and the Windows build under Wine.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/test-linux.sh
./scripts/test-sanitize.sh
./scripts/test-fuzz.sh
./scripts/test-tsan.sh
./scripts/test-package.sh
./scripts/test-windows.sh
echo "All tests passed."
