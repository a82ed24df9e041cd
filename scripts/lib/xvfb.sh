# Sourced by scripts that need an X display: start_xvfb starts Xvfb on a free display number
# and exports DISPLAY; stop_xvfb stops it. start_xvfb installs an EXIT trap that calls
# stop_xvfb; a caller that needs its own EXIT trap must call stop_xvfb from it.
start_xvfb() {
  local fifo display
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/corvane-xvfb.XXXXXX")
  mkfifo "$fifo"
  # -displayfd writes the display number once the server accepts clients: no sleeps needed.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r display <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$display"
  trap stop_xvfb EXIT
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}
