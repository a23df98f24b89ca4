#!/bin/sh
# Converts the bundled sample documents (samples/) to PDF: installs what is
# missing, builds mk into build/, and runs it with the sample settings file
# in a temporary settings folder, so the user's own settings are never read.
set -eu
cd "$(dirname "$0")/.."

MK_WITH_WINDOWS=0 ./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target mk -j 2

settings=$(mktemp -d "${TMPDIR:-/tmp}/mk-settings.XXXXXX")
trap 'rm -rf "$settings"' EXIT
mkdir "$settings/MorvikMaker"
cp samples/mk.ini "$settings/MorvikMaker/mk.ini"
out=$(mktemp -d "${TMPDIR:-/tmp}/mk-samples.XXXXXX")

XDG_CONFIG_HOME="$settings" ./build/mk "$PWD/samples/*.*" "$out" false true
echo
echo "The PDFs are in $out"
