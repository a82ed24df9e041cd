# Sourced by scripts that need an X display: starts Xvfb on a free display number, exports
# DISPLAY and stops the server when the calling shell exits.
start_xvfb() {
  local fifo fd_out
  fd_out=$(mktemp -u /tmp/corvane-xvfb.XXXXXX)
  mkfifo "$fd_out"
  # -displayfd writes the display number once the server accepts clients: no sleeps needed.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fd_out" >/dev/null 2>&1 &
  XVFB_PID=$!
  local display
  read -r display <"$fd_out"
  rm -f "$fd_out"
  if [ -z "$display" ]; then
    echo "could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$display"
  trap 'kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null' EXIT
}
