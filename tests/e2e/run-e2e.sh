#!/usr/bin/env bash
# End to end: the real launcher, built with its deployment values pointed at a stand-in community
# on 127.0.0.1, on a virtual display: start, sign in, install (cancelled on the way through the
# visible cancel button, then again into the same folder), launch the stand-in game, see its
# output in the log page, close; then start again and close the window while an update runs. The
# window manager minimises the window while the game runs and restores it after. Screenshots of
# the steps go to shots/ in the working folder (kept with BRENMARK_E2E_KEEP set).
#
# Where to click, and how the window looks once it has come to each step, comes from
# BrenmarkE2eProbe, which plays the same road with the same window code off screen; typing, clicks
# and the clipboard go through xdotool and xclip.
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

# The stand-in community; its input stays open until the end. The game plays while "$work/hold"
# is there.
start_community "$build" "$work/out" --home "$work/community" --game-hold "$work/hold" --slow-file ||
  fail "the stand-in community did not start"
# Asks the stand-in community for something and waits for one more line matching $2 in its answers.
ask() {
  local pattern=$2 answers
  answers=$(grep -c "$pattern" "$work/out" || true)
  echo "$1" >&3
  answered() { test "$(grep -c "$pattern" "$work/out" || true)" -gt "$answers"; }
  wait_for 30 answered || fail "the stand-in community does not answer"
}
# How often the build manifest was asked for.
manifests() {
  ask manifests '^MANIFESTS='
  sed -n 's/^MANIFESTS=//p' "$work/out" | tail -1
}
# How often the game was started.
runs() {
  ask runs '^RUNS='
  sed -n 's/^RUNS=//p' "$work/out" | tail -1
}
# The requests for the build's slow file so far (probe's and launcher's), one per line, in order.
slow_requests() {
  ask files '^FILES END$'
  grep '^FILE .* /files/client/slow/big.bin$' "$work/out" | sort -u -n -k2 || true
}

# The real launcher, talking to the stand-in community only.
build_e2e cmake -S . -B "$build" -DBRENMARK_CONTENT_BASE="$content" -DBRENMARK_AUTH_BASE="$auth"
build_e2e cmake --build "$build" --target BrenmarkLauncher

# Where to click, and how the window looks once it has come to each step. Probe and launcher
# install into folders of the same length, so the install card's text wraps alike.
BRENMARK_INSTALL_DIR="$work/p/game" XDG_RUNTIME_DIR="$work" \
  "$build/tests/e2e/BrenmarkE2eProbe" "$content" "$auth" "$work/probe" >"$work/places" 2>"$work/probe.log" ||
  fail "the probe failed: $(cat "$work/probe.log")"
at() { sed -n "s/^$1 \([0-9]* [0-9]*\) .*/\1/p" "$work/places"; }
sign() { sed -n "s/^$1 [0-9]* [0-9]* //p" "$work/places"; }

start_desktop "$work/r" || fail "the virtual desktop did not start"
settings="$XDG_CONFIG_HOME/Brenmark/launcher.json"

visible() { xdotool search --onlyvisible --name '^Brenmark$' 2>/dev/null | head -1; }
shown() { test -n "$(visible)"; }
# Starts the launcher with its output in $1 and waits for its window; sets `launcher` and `window`.
start_launcher() {
  "$build/BrenmarkLauncher/BrenmarkLauncher" >"$1" 2>&1 &
  launcher=$!
  pids+=("$launcher")
  wait_for 30 shown || fail "the window did not open: $(cat "$1")"
  window=$(visible)
}
# The same once more, on a build installed before: the start-up's plan check makes the second
# manifest fetch; the main button, which `click` waits for, is enabled again once that check ends.
start_again() {
  local asked
  asked=$(manifests)
  start_launcher "$1"
  planned() { test "$(manifests)" -ge $((asked + 2)); }
  wait_for 30 planned || fail "the start-up did not check the build"
}
start_launcher "$work/launcher.log"
in_state() { test "$(wm_state "$window")" = "$1"; }
wait_for 30 in_state Normal ||
  fail "the window manager does not manage the window (WM_STATE: $(wm_state "$window"))"
mkdir -p "$work/shots"
shot() { x11 grab "$work/shots/$1.png"; }
# The window has come to a step once it draws there what the probe drew. The pointer stays off the
# window meanwhile: what lies under it lights up.
ready() {
  local sign
  sign=$(sign "$1")
  [ -n "$sign" ] || fail "no place for $1"
  xdotool mousemove 0 0
  # shellcheck disable=SC2086
  wait_for 30 x11 colour "$window" $sign || { shot "not-$1"; fail "the window did not come to $1"; }
}
click() {
  local place
  place=$(at "$1")
  [ -n "$place" ] || fail "no place for $1"
  ready "$1"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $place click 1
}
# The home page may have scrolled to follow the focus; the probe's places are at its top.
top() {
  # shellcheck disable=SC2046
  xdotool mousemove --window "$window" $(at "$1") click --repeat 15 4
}
click_top() {
  top "$1"
  click "$1"
}

ready nick # the start-up sequence has ended on the account page
shot 1-start

echo "e2e: sign in"
click nick
xdotool type --delay 30 'Steve_01'
click password
xdotool type --delay 30 'secret pass'
click login
wait_for 30 grep -q '"accessToken"' "$settings" || fail "not signed in"

echo "e2e: install, cancelled on the way"
click install
ready install-go # the install card with its preview
shot 2-install-card
before=$(slow_requests | wc -l)
click install-go
# The slow file's first block is on disk; the rest would take the server 18 s.
part="$BRENMARK_INSTALL_DIR/slow/big.bin.part"
landed() { test "$(stat -c %s "$part" 2>/dev/null || echo 0)" -ge 65536; }
wait_for 30 landed || fail "the install did not begin: $(cat "$work/launcher.log")"
# The rest of the file waits until the player has cancelled: the file server (nginx, the stand-in
# community's child) holds still meanwhile.
server=$(pgrep -P "$community" -x nginx) || fail "the stand-in community has no file server"
kill -STOP "$server"
shot 3-installing
click_top cancel

echo "e2e: install again, into the same folder"
top install-again
ready install-again # the cancelled install has ended
kill -CONT "$server"
# The transfer ended cut short: one that ran to its end would not be resumed below.
cancelled() { test "$(slow_requests | wc -l)" -gt "$before"; }
wait_for 30 cancelled || fail "the transfer of the slow file did not end"
shot 4-cancelled
! grep -q '"gameDir"' "$settings" || fail "a cancelled install stored its folder"
click install-again
click install-go-again
wait_for 60 grep -q '"gameDir"' "$settings" || fail "not installed: $(cat "$work/launcher.log")"
grep -qF "\"gameDir\":\"$BRENMARK_INSTALL_DIR\"" "$settings" || fail "installed elsewhere: $(cat "$settings")"
# The slow file resumed from its partial file: the second request asked for the rest only.
slow_requests | tail -1 | grep -q '^FILE [0-9]* 206 bytes=[0-9]*- ' || fail "the slow file was fetched again: $(slow_requests)"

echo "e2e: play"
touch "$work/hold"
click_top play
started() { test "$(runs)" = 2; } # the probe's start, then the launcher's
wait_for 30 started || fail "the game did not start"
# The window is minimised while the game runs and comes back when it ends.
game_runs() { pgrep -P "$launcher" >/dev/null; } # the game is the launcher's child
game_ended() { ! game_runs; }
wait_for 30 in_state Iconic || fail "the window was not minimised on launch (WM_STATE: $(wm_state "$window"))"
game_runs || fail "the game ended before the window was seen minimised"
shot 5-minimised
rm "$work/hold"
wait_for 30 game_ended || fail "the game did not end"
wait_for 30 in_state Normal || fail "the window was not restored after the game (WM_STATE: $(wm_state "$window"))"
wait_for 30 shown || fail "the window is not shown after the game"

echo "e2e: the game's output in the log page"
click logs
click copy
copied() { xclip -o -selection clipboard 2>/dev/null | grep -q '^hello from the game$'; }
wait_for 30 copied || fail "the game's line is not in the log: $(xclip -o -selection clipboard 2>&1)"
shot 6-log

echo "e2e: close"
x11 close "$window"
wait_for 30 bash -c "! kill -0 $launcher 2>/dev/null" || fail "the launcher did not end when closed"
wait "$launcher" || fail "the launcher ended with $?"

echo "e2e: start again, close while the game plays and prints"
start_again "$work/launcher-playing.log"
touch "$work/hold"
click play
started() { test "$(runs)" = 3; }
wait_for 30 started || fail "the game did not start: $(cat "$work/launcher-playing.log")"
game=$(pgrep -P "$launcher" -f varnesk-client) || fail "the game is not the launcher's child"
pids+=("$game")
played() { wc -l <"$work/community/played"; }
# Once the launcher has gone, whoever adopts the game may leave it a zombie for a while.
alive() {
  local state
  state=$(ps -o stat= -p "$1") && [[ $state != Z* ]]
}
printing() { test "$(played)" -ge $((before + 3)); }
before=$(played)
wait_for 30 printing || fail "the game does not print"
x11 close "$window"
wait_for 5 bash -c "! kill -0 $launcher 2>/dev/null" || fail "the launcher did not end within 5 s of its close"
status=0
wait "$launcher" || status=$?
[ "$status" -eq 0 ] || fail "the launcher closed while the game played ended with $status: $(cat "$work/launcher-playing.log")"
# Each count follows a line on each stream, now with no reader.
before=$(played)
wait_for 30 printing || fail "the game did not go on printing once the launcher had gone"
alive "$game" || fail "the game ended with the launcher"
rm "$work/hold"
game_gone() { ! alive "$game"; }
wait_for 30 game_gone || fail "the game did not end"

echo "e2e: start again, close during an update"
# The update fetches the slow file, and the small files arrive while it waits.
rm -rf "$BRENMARK_INSTALL_DIR/slow" "$BRENMARK_INSTALL_DIR/many"
start_again "$work/launcher-2.log"
# The close goes while the small files arrive: the moment the middle one of them is there (they
# come largest first). The slow file holds the update up meanwhile.
x11 close "$window" "$BRENMARK_INSTALL_DIR/many/500.bin" 1 &
closer=$!
pids+=("$closer")
click play
wait "$closer" || fail "the update did not begin: $(cat "$work/launcher-2.log")"
# The update's run ends with the window, in the time of a cancel: the process does not wait for
# its bound of 10 s.
wait_for 5 bash -c "! kill -0 $launcher 2>/dev/null" || fail "the launcher did not end within 5 s of its close"
status=0
wait "$launcher" || status=$?
[ "$status" -eq 0 ] || fail "the launcher closed during an update ended with $status: $(cat "$work/launcher-2.log")"
# The run ended with the process: its record of partial files names only files that are there.
record="$BRENMARK_INSTALL_DIR/.brenmark/state.partials"
if [ -e "$record" ]; then
  while IFS= read -r name; do
    [ -f "$BRENMARK_INSTALL_DIR/$name" ] && [ ! -L "$BRENMARK_INSTALL_DIR/$name" ] ||
      fail "the record of partial files names $name, which is not there ($(wc -l <"$record") names)"
  done <"$record"
fi
echo "e2e: passed"
