#!/bin/bash
# tools/run-editor --screenshot in a started harness: a PNG of the whole
# 1920x1080 display with the painted editor on it, and the harness, which
# run-editor did not start, still running afterwards.
#   run_editor_test.sh   (in a started harness with KOLVANE_WINE_CHROMIUM=1)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
tmp=$(mktemp -d /tmp/kolvane-run-editor.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

shot=$tmp/editor.png
"$root/tools/run-editor" --screenshot "$shot" </dev/null >"$tmp/out" 2>&1 \
  || fail "run-editor --screenshot failed: $(cat "$tmp/out")"
if [ -f "$shot" ]; then
  # width, height, and the number of distinct colours: a blank or
  # half-drawn display has one or two
  read -r w h colours < <(identify -format '%w %h %k\n' "$shot" 2>"$tmp/identify.err")
  [ "${w:-}x${h:-}" = 1920x1080 ] || fail "the screenshot is ${w:-?}x${h:-?}, not 1920x1080 ($(cat "$tmp/identify.err"))"
  [ "${colours:-0}" -gt 16 ] || fail "the screenshot looks blank: ${colours:-0} colours"
else
  fail "no screenshot written"
fi
"$root/tools/wine-harness" started || fail "run-editor stopped a harness it had not started"

[ "$failures" = 0 ] && echo "run-editor: all passed"
exit $((failures > 0))
