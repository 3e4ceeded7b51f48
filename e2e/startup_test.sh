#!/usr/bin/env bash
# Starts the real program on the test display: the window "main" must exist right away, unmapped,
# frameless, 400 x 95, and the program must keep running; in test mode it says how its page
# composites; then a start-up failure must end it with its message and status 101.
set -euo pipefail
program=$1
log=$(mktemp)
trap 'rm -f "$log"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*"; cat "$log"; exit 1; }

"$program" >"$log" 2>&1 &
pid=$!

window=""
for _ in $(seq 100); do
  # --all: both the pid and the name must match (xdotool takes either by default).
  for candidate in $(xdotool search --all --pid "$pid" --name '^Quillwave$' 2>/dev/null || true); do
    if xprop -id "$candidate" WM_NAME | grep -q '"Quillwave"'; then window=$candidate; fi
  done
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window named Quillwave"

info=$(xwininfo -id "$window")
grep -q 'Map State: IsUnMapped' <<<"$info" || fail "window is mapped: $info"
grep -q 'Width: 400' <<<"$info" || fail "width is not 400: $info"
grep -q 'Height: 95' <<<"$info" || fail "height is not 95: $info"
grep -q 'Depth: 32' <<<"$info" || fail "window has no alpha channel: $info"
# _MOTIF_WM_HINTS: flags 0x2 (decorations given), decorations 0.
hints=$(xprop -id "$window" _MOTIF_WM_HINTS)
grep -q '= 0x2, 0x0, 0x0' <<<"$hints" || fail "window is decorated: $hints"
# Frameless through the window manager hints, not by bypassing the window manager.
all_info=$(xwininfo -all -id "$window")
grep -q 'Override Redirect State: no' <<<"$all_info" || fail "window is override-redirect"

# The default window icon, decoded from icons/32x32.png when the program was built.
# GTK may set it a moment after the window's other properties. (Read it whole: a grep that
# stops early would cut xprop off, and pipefail would count that as a failure.)
icon=no
for _ in $(seq 50); do
  property=$(xprop -id "$window" _NET_WM_ICON)
  grep -q 'Icon (32 x 32)' <<<"$property" && { icon=yes; break; }
  sleep 0.1
done
[ "$icon" = yes ] || fail "window has no 32 x 32 icon"

sleep 3
kill -0 "$pid" 2>/dev/null || fail "the program ended on its own"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
[ -z "${QUILLWAVE_TEST_PAGE_CONSOLE:-}" ] && grep -q '^Accelerated compositing: ' "$log" &&
  fail "the compositing line outside test mode"

# In test mode the program says how its page composites: without a GPU render node, never with
# GL (llvmpipe would rasterise every composited frame on the CPU).
QUILLWAVE_TEST_PAGE_CONSOLE=1 "$program" >"$log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '^Accelerated compositing: ' "$log" && break
  sleep 0.1
done
line=$(grep '^Accelerated compositing: ' "$log") || fail "no line on the compositing in test mode"
if ! compgen -G '/dev/dri/renderD*' >/dev/null; then
  [ "$line" = "Accelerated compositing: off (no GPU render node)" ] || fail "without a render node: $line"
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# No display to open: the shell cannot build the application.
status=0
DISPLAY=:65000 "$program" >"$log" 2>&1 || status=$?
[ "$status" = 101 ] || fail "status $status instead of 101 without a display"
grep -q '^error while running the Quillwave application: failed to initialize GTK' "$log" ||
  fail "no start-up failure message"

# A Wayland session without Xwayland: no X11 display at all, and the message says what is needed.
status=0
env -u DISPLAY WAYLAND_DISPLAY=wayland-none "$program" >"$log" 2>&1 || status=$?
[ "$status" = 101 ] || fail "status $status instead of 101 without an X11 display"
grep -q 'an X11 display is needed (an X.Org session or Xwayland)' "$log" ||
  fail "the message does not say that an X11 display is needed"
echo "startup ok"
