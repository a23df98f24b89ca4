#!/bin/sh
# Thread-sanitizer build: runs the watchdog and interrupt tests.
set -eu
echo "test-tsan: nothing to run yet"
