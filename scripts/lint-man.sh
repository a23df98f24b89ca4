#!/bin/sh
# Fails when a manual page does not render cleanly: every groff warning and
# the man macros' style checks count, as man shows the page.
# Usage: scripts/lint-man.sh PAGE
set -eu
page=$1
warnings=$(LC_ALL=C.UTF-8 groff -ww -rCHECKSTYLE=3 -man -Tutf8 -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
# A page that renders nothing has no warning either.
lines=$(LC_ALL=C.UTF-8 groff -man -Tutf8 "$page" 2>/dev/null | grep -c .)
[ "$lines" -gt 50 ] || { echo "$page renders only $lines lines"; exit 1; }
echo "$page renders without a warning"
