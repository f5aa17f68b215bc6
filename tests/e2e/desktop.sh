# Sourced by the scripts that drive the real launcher: the stand-in community, a virtual display
# with a small window manager (the set-up fails without one), a player's folders, and the clean-up
# of all of it.
# The caller sets `work` (a fresh folder) and `display` before sourcing.
pids=()
community=0
# The stand-in community ends by itself when its input closes (and stops its nginx then).
stop_community() {
  exec 3>&-
  [ "$community" -gt 0 ] || return 0
  for _ in $(seq 1 100); do kill -0 "$community" 2>/dev/null || break; sleep 0.05; done
}
cleanup() {
  stop_community
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # With BRENMARK_E2E_KEEP set, the working folder stays for a look after a failure.
  if [ -n "${BRENMARK_E2E_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq 1 $((limit * 20))); do "$@" && return 0; sleep 0.05; done
  return 1
}

# start_community BUILD OUT [ARGS...]: starts the stand-in community with its input held open on
# descriptor 3 and its lines in OUT; sets `content` and `auth` to its two roots.
start_community() {
  local build=$1 out=$2
  shift 2
  mkfifo "$work/in"
  "$build/tests/e2e/BrenmarkStandIns" "$@" <"$work/in" >"$out" &
  community=$!
  pids+=($community)
  exec 3>"$work/in"
  wait_for 30 grep -q '^AUTH_BASE=' "$out" || return 1
  content=$(sed -n 's/^CONTENT_BASE=//p' "$out")
  auth=$(sed -n 's/^AUTH_BASE=//p' "$out")
}

# Requests to the X server that no installed tool makes: wm-running, close WINDOW, grab FILE.png.
x11_script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/x11.py
x11() { python3 "$x11_script" "$@"; }

# The window manager's state of a window: Normal or Iconic; nothing while it does not manage it.
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: //p'; }

# start_desktop HOME: the virtual display with twm, and a player whose folders are under HOME.
# Sets `xserver` and `wm` to their process ids.
start_desktop() {
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xserver=$!
  pids+=($xserver)
  export DISPLAY=$display
  wait_for 30 xdpyinfo >/dev/null 2>&1 || return 1
  # Windows go where their program puts them, without asking for a placement click. twm's fonts
  # are X core fonts, and Xvfb has only its built-in "fixed": with twm's default fonts it ends at
  # once.
  printf '%s\n' RandomPlacement 'UsePPosition "on"' 'TitleFont "fixed"' 'ResizeFont "fixed"' \
    'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' >"$work/twmrc"
  LC_ALL=C twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
  wm=$!
  pids+=($wm)
  # Without a window manager, minimising and restoring would go unseen: the set-up has failed.
  if ! wait_for 30 x11 wm-running || ! kill -0 "$wm" 2>/dev/null; then
    echo "no window manager: $(cat "$work/twm.log")" >&2
    return 1
  fi
  export XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_RUNTIME_DIR="$work/runtime"
  export BRENMARK_INSTALL_DIR="$1/game"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}
