#!/bin/sh
# Converts the bundled sample documents (samples/) to PDF: installs what is
# missing, builds mk into the plain build folder, and runs it with the
# sample settings file in a temporary settings folder, so the user's own
# settings are never read. The run also writes the previews of the PDFs and
# the sheet of the run.
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh

MK_WITH_WINDOWS=0 ./scripts/install-deps.sh
build=$(mk_build_dir linux)
mk_configure "$build" >/dev/null
mk_build "$build" mk

settings=$(mktemp -d "${TMPDIR:-/tmp}/mk-settings.XXXXXX")
trap 'rm -rf "$settings"' EXIT
mkdir "$settings/MorvikMaker"
cp samples/mk.ini "$settings/MorvikMaker/mk.ini"
out=$(mktemp -d "${TMPDIR:-/tmp}/mk-samples.XXXXXX")
mkdir "$out/previews"

XDG_CONFIG_HOME="$settings" "./$build/mk" --previews="$out/previews" --sheet="$out/sheet.html" \
  "$PWD/samples/*.*" "$out" false true
echo
echo "The PDFs are in $out, their previews in $out/previews;"
echo "the sheet of the run is $out/sheet.html"
