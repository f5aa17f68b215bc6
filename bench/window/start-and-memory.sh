#!/usr/bin/env bash
# Start-up time and idle memory of the real launcher under Xvfb, against the stand-in community.
#
# Builds the launcher in release mode with its deployment values pointed at a stand-in community on
# 127.0.0.1 (signed-in player, installed build), then, on a virtual display with a small window
# manager:
#   - start to first shown window, the launcher against its forms alone (WindowFormOnly), RUNS
#     alternating runs each after one warm-up run, median and ratio;
#   - the launcher's proportional set size once its start-up has settled, and after a minimise.
#
#   bench/window/start-and-memory.sh [RUNS]      (default 7)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-7}
build=build/bench-win
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
. tests/e2e/desktop.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENMARK_BENCH=ON -DBRENMARK_TESTS=ON >/dev/null
cmake --build "$build" --target BrenmarkStandIns >/dev/null

start_community "$build" "$work/urls" --home "$work/home" --signed-in ||
  { echo "the stand-in community did not start" >&2; exit 1; }

cmake -S . -B "$build" -DBRENMARK_CONTENT_BASE="$content" -DBRENMARK_AUTH_BASE="$auth" >/dev/null
cmake --build "$build" --target BrenmarkLauncher WindowFormOnly >/dev/null
launcher="$build/BrenmarkLauncher/BrenmarkLauncher"
forms="$build/bench/window/WindowFormOnly"

start_desktop "$work/home" || { echo "no virtual display" >&2; exit 1; }

# Milliseconds from the start of the program to its window being shown.
shown_ms() {
  local start end pid
  start=$(date +%s%N)
  "$1" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^Brenmark$' >/dev/null 2>&1; do sleep 0.002; done
  end=$(date +%s%N)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

shown_ms "$forms" >/dev/null
shown_ms "$launcher" >/dev/null
: >"$work/forms.ms"
: >"$work/launcher.ms"
for _ in $(seq 1 "$runs"); do
  shown_ms "$forms" >>"$work/forms.ms"
  shown_ms "$launcher" >>"$work/launcher.ms"
done
forms_ms=$(median <"$work/forms.ms")
launcher_ms=$(median <"$work/launcher.ms")
echo "start to shown window, median of $runs: launcher $launcher_ms ms, forms alone $forms_ms ms," \
  "ratio $(awk -v a="$launcher_ms" -v b="$forms_ms" 'BEGIN {printf "%.2f", a / b}')"
echo "  launcher runs: $(tr '\n' ' ' <"$work/launcher.ms")"
echo "  forms runs:    $(tr '\n' ' ' <"$work/forms.ms")"

# Idle memory: the start-up sequence (status, session check, news, quiet plan check) ends with a
# trim; then a minimise trims again.
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
"$launcher" >/dev/null 2>&1 &
pid=$!
until xdotool search --onlyvisible --name '^Brenmark$' >/dev/null 2>&1; do sleep 0.01; done
sleep 4
before=$(pss_kib "$pid")
xdotool windowminimize "$(xdotool search --onlyvisible --name '^Brenmark$' | head -1)"
sleep 2
after=$(pss_kib "$pid")
iconified=yes
xdotool search --onlyvisible --name '^Brenmark$' >/dev/null 2>&1 && iconified="no (the window manager ignored the request)"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "idle proportional set size: $before KiB after start-up ($((before / 1024)) MiB), $after KiB after a" \
  "minimise; iconified: $iconified"
echo "(WindowLogLoad measures the minimise in process, where the window state is set directly.)"
