#!/usr/bin/env bash
# End to end: the real launcher, built with its deployment values pointed at a stand-in community
# on 127.0.0.1, on a virtual display: start, sign in, install (cancelled on the way through the
# visible cancel button, then again into the same folder), launch the stand-in game, see its
# output in the log page, close. The window manager minimises the window while the game runs and
# restores it after. Screenshots of the steps go to shots/ in the working folder (kept with
# BRENMARK_E2E_KEEP set).
#
# Where to click comes from BrenmarkE2eProbe, which plays the same road with the same window code
# off screen; typing, clicks and the clipboard go through xdotool and xclip.
#
#   tests/e2e/run-e2e.sh        (build folder: $BRENMARK_E2E_BUILD, default build/e2e)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BRENMARK_E2E_BUILD:-build/e2e}
work=$(mktemp -d)
display=:$((200 + RANDOM % 100))
. tests/e2e/desktop.sh
fail() {
  echo "e2e: $*" >&2
  exit 1
}

# A build that fails says why.
build_e2e() { "$@" >"$work/build.log" 2>&1 || fail "$* failed: $(tail -40 "$work/build.log")"; }
build_e2e cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENMARK_TESTS=ON -DBRENMARK_BENCH=OFF
build_e2e cmake --build "$build" --target BrenmarkStandIns BrenmarkE2eProbe

# The stand-in community; its input stays open until the end.
start_community "$build" "$work/out" --home "$work/community" --game-seconds 5 --slow-file ||
  fail "the stand-in community did not start"
runs() {
  echo runs >&3
  sleep 0.2
  sed -n 's/^RUNS=//p' "$work/out" | tail -1
}
# The requests for the build's slow file so far (probe's and launcher's), one per line, in order.
slow_requests() {
  local answers
  answers=$(grep -c '^FILES END$' "$work/out" || true)
  echo files >&3
  answered() { test "$(grep -c '^FILES END$' "$work/out" || true)" -gt "$answers"; }
  wait_for 10 answered || fail "the stand-in community does not answer"
  grep '^FILE .* /files/client/slow/big.bin$' "$work/out" | sort -u -n -k2 || true
}

# The real launcher, talking to the stand-in community only.
build_e2e cmake -S . -B "$build" -DBRENMARK_CONTENT_BASE="$content" -DBRENMARK_AUTH_BASE="$auth"
build_e2e cmake --build "$build" --target BrenmarkLauncher

# Where to click. Probe and launcher install into folders of the same length, so the install
# card's text wraps alike.
BRENMARK_INSTALL_DIR="$work/p/game" XDG_RUNTIME_DIR="$work" \
  "$build/tests/e2e/BrenmarkE2eProbe" "$content" "$auth" "$work/probe" >"$work/places" 2>"$work/probe.log" ||
  fail "the probe failed: $(cat "$work/probe.log")"
at() { sed -n "s/^$1 //p" "$work/places"; }

start_desktop "$work/r" || fail "the virtual desktop did not start"
settings="$XDG_CONFIG_HOME/Brenmark/launcher.json"

"$build/BrenmarkLauncher/BrenmarkLauncher" >"$work/launcher.log" 2>&1 &
launcher=$!
pids+=("$launcher")
visible() { xdotool search --onlyvisible --name '^Brenmark$' 2>/dev/null | head -1; }
shown() { test -n "$(visible)"; }
wait_for 20 shown || fail "the window did not open: $(cat "$work/launcher.log")"
window=$(visible)
in_state() { test "$(wm_state "$window")" = "$1"; }
wait_for 5 in_state Normal ||
  fail "the window manager does not manage the window (WM_STATE: $(wm_state "$window"))"
sleep 2  # the start-up sequence
mkdir -p "$work/shots"
shot() { x11 grab "$work/shots/$1.png"; }
shot 1-start
click() {
  local place
  place=$(at "$1")
  [ -n "$place" ] || fail "no place for $1"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $place click 1
  sleep 0.3
}
# The home page may have scrolled to follow the focus; the probe's places are at its top.
click_top() {
  # shellcheck disable=SC2046
  xdotool mousemove --window "$window" $(at "$1") click --repeat 15 4
  sleep 0.3
  click "$1"
}

echo "e2e: sign in"
click nick
xdotool type --delay 30 'Steve_01'
click password
xdotool type --delay 30 'secret pass'
click login
wait_for 20 grep -q '"accessToken"' "$settings" || fail "not signed in"
sleep 1

echo "e2e: install, cancelled on the way"
click install
sleep 2  # the install card and its preview
shot 2-install-card
before=$(slow_requests | wc -l)
click install-go
# The slow file's first block is on disk; the rest would take the server 18 s.
part="$BRENMARK_INSTALL_DIR/slow/big.bin.part"
landed() { test "$(stat -c %s "$part" 2>/dev/null || echo 0)" -ge 65536; }
wait_for 30 landed || fail "the install did not begin: $(cat "$work/launcher.log")"
shot 3-installing
click_top cancel
# Only the cancel button ends the transfer this soon.
cancelled() { test "$(slow_requests | wc -l)" -gt "$before"; }
wait_for 5 cancelled || fail "the install was not cancelled: no visible cancel button?"
sleep 1
shot 4-cancelled
! grep -q '"gameDir"' "$settings" || fail "a cancelled install stored its folder"

echo "e2e: install again, into the same folder"
click_top install-again
sleep 2
click install-go-again
wait_for 60 grep -q '"gameDir"' "$settings" || fail "not installed: $(cat "$work/launcher.log")"
grep -qF "\"gameDir\":\"$BRENMARK_INSTALL_DIR\"" "$settings" || fail "installed elsewhere: $(cat "$settings")"
# The slow file resumed from its partial file: the second request asked for the rest only.
slow_requests | tail -1 | grep -q '^FILE [0-9]* 206 bytes=[0-9]*- ' || fail "the slow file was fetched again: $(slow_requests)"
sleep 1

echo "e2e: play"
click_top play
started() { test "$(runs)" = 2; }  # the probe's start, then the launcher's
wait_for 30 started || fail "the game did not start"
# The window is minimised while the game runs and comes back when it ends.
game_runs() { pgrep -P "$launcher" >/dev/null; }  # the game is the launcher's child
game_ended() { ! game_runs; }
wait_for 10 in_state Iconic || fail "the window was not minimised on launch (WM_STATE: $(wm_state "$window"))"
game_runs || fail "the game ended before the window was seen minimised"
shot 5-minimised
wait_for 30 game_ended || fail "the game did not end"
wait_for 10 in_state Normal || fail "the window was not restored after the game (WM_STATE: $(wm_state "$window"))"
wait_for 10 shown || fail "the window is not shown after the game"
sleep 1

echo "e2e: the game's output in the log page"
click logs
click copy
log=$(xclip -o -selection clipboard)
grep -q '^hello from the game$' <<<"$log" || fail "the game's line is not in the log: $log"
shot 6-log

echo "e2e: close"
x11 close "$window"
wait_for 20 bash -c "! kill -0 $launcher 2>/dev/null" || fail "the launcher did not end when closed"
wait "$launcher" || fail "the launcher ended with $?"
echo "e2e: passed"
