#!/usr/bin/env bash
# Runs the shell's see-through test on a display of its own with a compositing manager, so that
# the compositor touches no other test.
set -euo pipefail
tests=$1
# Xvfb picks a free number itself and writes it once it accepts clients: choosing one here
# races with every other test that starts a display.
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
xvfb=$!
trap 'kill ${compositor:-} $xvfb 2>/dev/null || true; rm -f "$number"' EXIT
for _ in $(seq 200); do [ -s "$number" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$number")"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xcompmgr >/dev/null 2>&1 &
compositor=$!
sleep 0.5
QW_COMPOSITED=1 "$tests" --gtest_filter='Composited.*'
