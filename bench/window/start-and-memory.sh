#!/usr/bin/env bash
# Start-up time and memory of the real launcher, measured from outside, on a virtual display with a
# window manager, against the window's forms alone (WindowFormOnly) and a bare Qt window of the same
# size (WindowBare); then the log page under a burst of game output on the same desktop
# (WindowLogLoad).
#
# The launcher is built with its deployment values pointed at the stand-in community (a signed-in
# player, the build installed). Each run starts one program, times it from its start to its window
# being shown, waits until its start-up has settled (the launcher's start-up sequence ends with a
# trim), reads its memory, minimises the window through the window manager (WM_STATE Iconic) and
# reads it again. Programs take turns; the table gives medians, in MiB:
#   - Pss alone: the proportional set size with pages shared only with the X server and the window
#     manager (pss-alone.py). The kernel's Pss also splits pages with every other process of the
#     machine that maps the same libraries: the stand-in community (libcurl, TLS, C++), and any
#     other program using Qt. It is given beside, with Rss, USS (private pages) and Pss_Anon (heap
#     and other private allocations).
#
#   bench/window/start-and-memory.sh [RUNS]      (default 9; needs root for pss-alone.py)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-9}
build=build/bench-win
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
. tests/e2e/desktop.sh
fail() {
  echo "start-and-memory: $*" >&2
  exit 1
}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENMARK_BENCH=ON -DBRENMARK_TESTS=ON >/dev/null
cmake --build "$build" --target BrenmarkStandIns >/dev/null

start_community "$build" "$work/urls" --home "$work/player" --signed-in ||
  fail "the stand-in community did not start"

cmake -S . -B "$build" -DBRENMARK_CONTENT_BASE="$content" -DBRENMARK_AUTH_BASE="$auth" >/dev/null
cmake --build "$build" --target BrenmarkLauncher WindowFormOnly WindowBare WindowLogLoad >/dev/null
launcher="$build/BrenmarkLauncher/BrenmarkLauncher"
programs="$build/bench/window"

start_desktop "$work/player" || fail "the virtual desktop did not start"
signed_in=("XDG_CONFIG_HOME=$XDG_CONFIG_HOME" "XDG_DATA_HOME=$XDG_DATA_HOME" "BRENMARK_INSTALL_DIR=$BRENMARK_INSTALL_DIR")
# A player with no settings; a fresh one for each run.
signed_out() {
  local home="$work/out-$RANDOM$RANDOM"
  echo "XDG_CONFIG_HOME=$home/config" "XDG_DATA_HOME=$home/data" "BRENMARK_INSTALL_DIR=$home/game"
}

# Pss alone, Pss, Rss, USS and Pss_Anon of a process, in KiB.
memory() {
  echo "$(python3 bench/window/pss-alone.py "$1" "$xserver" "$wm")" \
    "$(awk '/^Pss:/ {p = $2} /^Rss:/ {r = $2} /^Private_(Clean|Dirty):/ {u += $2} /^Pss_Anon:/ {a = $2}
            END {print p, r, u, a}' "/proc/$1/smaps_rollup")"
}

# run NAME ENV... -- PROGRAM ARGS...: one run; appends to $work/runs/NAME a line of the time to the
# shown window in ms, then `memory` idle and `memory` minimised.
mkdir "$work/runs"
window=
run() {
  local name=$1 env=() start end pid idle
  shift
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  start=$(date +%s%N)
  env "${env[@]}" "$@" >"$work/$name.log" 2>&1 &
  pid=$!
  until window=$(xdotool search --onlyvisible --name '^Brenmark$' 2>/dev/null | head -1) && [ -n "$window" ]; do
    kill -0 "$pid" 2>/dev/null || fail "$name ended: $(cat "$work/$name.log")"
    sleep 0.002
  done
  end=$(date +%s%N)
  xdotool getwindowgeometry --shell "$window" >"$work/geometry"
  sleep 3  # the start-up sequence, its trim, and nothing after
  idle=$(memory "$pid")
  xdotool windowminimize "$window"
  iconic() { test "$(wm_state "$window")" = Iconic; }
  wait_for 5 iconic || fail "$name: the window manager did not minimise the window"
  sleep 1
  echo "$(((end - start) / 1000000)) $idle $(memory "$pid")" >>"$work/runs/$name"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

# A first run of each, not counted; the launcher's gives the bare window its size.
run warm -- "$programs/WindowFormOnly"
run warm "${signed_in[@]}" -- "$launcher"
. "$work/geometry"
run warm -- "$programs/WindowBare" "$WIDTH" "$HEIGHT"

for _ in $(seq 1 "$runs"); do
  run bare -- "$programs/WindowBare" "$WIDTH" "$HEIGHT"
  run forms -- "$programs/WindowFormOnly"
  # shellcheck disable=SC2046
  run out $(signed_out) -- "$launcher"
  run in "${signed_in[@]}" -- "$launcher"
done

# Median of column $2 of file $1.
median() { awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
row() {
  local file="$work/runs/$1" cells=("$2" "$(median "$work/runs/$1" 1) ms")
  for c in 2 3 4 5 6 7 8 11; do cells+=("$(mib "$(median "$file" "$c")")"); done
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "${cells[@]}"
}
echo "medians of $runs runs, memory in MiB; the windows are ${WIDTH}x$HEIGHT"
echo "| program | start to shown | Pss alone | Pss | Rss | USS | Pss_Anon | minimised: Pss alone | Pss | Pss_Anon |"
echo "|---|---|---|---|---|---|---|---|---|---|"
row bare "bare Qt window"
row forms "window forms alone"
row out "launcher, signed out"
row in "launcher, signed in, build installed"
echo "runs (ms; then Pss alone, Pss, Rss, USS, Pss_Anon in KiB, idle and minimised):"
for name in bare forms out in; do sed "s/^/  $name: /" "$work/runs/$name"; done

# The log page under a burst of game output, on this desktop: the launch minimises the window, and
# the burst starts once it is restored with the log page shown.
echo "log page under a burst (WindowLogLoad, in process against its own stand-in community):"
QT_QPA_PLATFORM=xcb "$programs/WindowLogLoad" 2>&1 | grep -v '^QStandardPaths'
