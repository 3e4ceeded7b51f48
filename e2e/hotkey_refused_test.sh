#!/usr/bin/env bash
# With another X client holding Ctrl+Shift+Space, the program must not start: the set-up hook's
# fatal message, a failure status, and no window left mapped.
set -euo pipefail
program=$1
holder=$2
log=$(mktemp)
ready=$(mktemp)
trap 'rm -f "$log" "$ready"; [ -n "${holder_pid:-}" ] && kill "$holder_pid" 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*"; cat "$log"; exit 1; }

"$holder" >"$ready" &
holder_pid=$!
for _ in $(seq 100); do grep -q holding "$ready" && break; sleep 0.05; done
grep -q holding "$ready" || fail "the holder did not take the grab"

status=0
timeout 60 "$program" >"$log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "the program started although its hotkey is taken"
[ "$status" != 124 ] || fail "the program kept running although its hotkey is taken"
grep -q '^Failed to setup app: error encountered during setup hook: ' "$log" ||
  fail "no set-up failure message"
echo "refused hotkey ok (status $status)"
