#!/usr/bin/env bash
# Runs the shell's see-through test on a display of its own with a compositing manager, so that
# the compositor touches no other test.
set -euo pipefail
tests=$1
display=150
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill ${compositor:-} $xvfb 2>/dev/null || true' EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xcompmgr >/dev/null 2>&1 &
compositor=$!
sleep 0.5
QW_COMPOSITED=1 "$tests" --gtest_filter='Composited.*'
