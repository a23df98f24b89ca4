#!/bin/sh
# Builds the Debian package of mk with cpack, installs it on this machine with
# apt-get (offline: the office packages it depends on must be installed
# already), converts one document of each family with the mk found on PATH and
# the installed example settings file, checks the PDFs, and removes the
# package again. Needs root (or sudo); leaves no mk package behind, even when
# a check fails.
# Usage: scripts/test-package.sh [build folder, default the package build's]
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh
build=${1:-$(mk_build_dir package)}

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "test-package: $*" >&2
  exit 1
}

installed() { dpkg-query -W -f='${Status}' mk 2>/dev/null | grep -q "ok installed"; }
installed && fail "a package named mk is installed already; remove it first"

# The package installs under /usr: the user unit names the mk it runs there.
mk_configure "$build" -DMK_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
mk_build "$build" mk
rm -f "$build"/mk_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(mk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$(cd "$build" && pwd)/mk_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"
echo "Built $(basename "$deb"):"
dpkg-deb -f "$deb" Depends

# Debian's own checks of the package.
lintian --fail-on error,warning "$deb" ||
  fail "lintian finds fault with $(basename "$deb")"

work=$(mktemp -d "${TMPDIR:-/tmp}/mk-package.XXXXXX")
cleanup() {
  installed && $SUDO apt-get remove -y -q mk >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

$SUDO apt-get install -y -q --no-install-recommends "$deb"
installed || fail "apt-get did not install mk"

# What the package puts in place.
[ "$(command -v mk)" = /usr/bin/mk ] || fail "mk on PATH is '$(command -v mk || true)', not /usr/bin/mk"
[ "$(mk --version | tr -d '\r')" = "mk $version" ] || fail "mk --version says '$(mk --version)'"
man -w mk 2>/dev/null | grep -q '^/usr/share/man/man1/mk\.1' || [ -f /usr/share/man/man1/mk.1.gz ] ||
  fail "no man page mk.1"
[ -f /usr/share/doc/mk/README.md ] || fail "no README in /usr/share/doc/mk"
[ -f /usr/share/doc/mk/copyright ] || fail "no copyright file in /usr/share/doc/mk"
grep -q '^ExecStart=/usr/bin/mk --serve$' /usr/lib/systemd/user/mk.service ||
  fail "no user unit of the engine service in /usr/lib/systemd/user"
for page in $(grep -o '(doc/[a-z]*\.md)' README.md | tr -d '()' | sort -u); do
  [ -f "/usr/share/doc/mk/$page" ] || fail "the README links $page, which the package lacks"
done

# A new user's first run: the example settings file copied as it is.
mkdir -p "$work/config/MorvikMaker" "$work/in" "$work/out"
cp /usr/share/doc/mk/mk.ini.example "$work/config/MorvikMaker/mk.ini"
for f in Report.docx Budget.xlsx Pitch.pptx Plan.odg; do cp "samples/$f" "$work/in/"; done
(cd "$work" && XDG_CONFIG_HOME="$work/config" mk "$work/in/*.*" "$work/out" >"$work/mk.out")
cat "$work/mk.out"
done_count=$(grep -c '\.\.\.done\.' "$work/mk.out" || true)
[ "$done_count" = 4 ] || fail "$done_count of 4 documents done"

for f in Report Budget Pitch Plan; do
  pdf="$work/out/$f.pdf"
  pages=$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
  [ "${pages:-0}" -ge 1 ] || fail "$pdf is no PDF with pages"
  pdftotext "$pdf" - | grep -q "$f" || fail "$pdf does not hold the text '$f'"
done
[ "$(pdfinfo "$work/out/Report.pdf" | sed -n 's/^Pages: *//p')" = 2 ] || fail "Report.pdf is not 2 pages"

$SUDO apt-get remove -y -q mk
installed && fail "mk is still installed after apt-get remove"
for path in /usr/bin/mk /usr/share/man/man1/mk.1.gz /usr/share/doc/mk /usr/share/lintian/overrides/mk \
  /usr/lib/systemd/user/mk.service; do
  [ ! -e "$path" ] || fail "$path is left after apt-get remove"
done
command -v mk >/dev/null && fail "an mk is still on PATH: $(command -v mk)"
echo "The package installs, converts and removes cleanly."
