# A virtual X server of this run's own, for the window, view and dialog tests
# and for starting the application without a display. Sourced by
# scripts/test.sh and scripts/run.sh:
#   start_xvfb   starts Xvfb on a display number the server picks itself
#                (-displayfd: the first one free), waits until it accepts
#                connections and exports DISPLAY;
#   stop_xvfb    ends it; the callers run it on every exit, also on failure
#                and interrupt.
# Two runs at once never share a display, so neither loses its server when
# the other ends.

XVFB_PID=""
XVFB_DIR=""

start_xvfb() {
  XVFB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillmoss-xvfb.XXXXXX") || return 1
  local ready="$XVFB_DIR/display" fd display="" i
  # The server writes its display number and a line end to this file once
  # its sockets listen.
  exec {fd}>"$ready"
  Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$XVFB_DIR/log" 2>&1 &
  XVFB_PID=$!
  exec {fd}>&-
  for ((i = 0; i < 600; ++i)); do
    if [[ $(wc -l <"$ready") -ge 1 ]]; then
      read -r display <"$ready"
      break
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  # The socket is there once the number is written; checking it costs nothing.
  for ((i = 0; i < 100; ++i)); do
    [[ -n $display && -S /tmp/.X11-unix/X$display ]] && break
    sleep 0.1
  done
  if [[ -z $display || ! -S /tmp/.X11-unix/X$display ]]; then
    echo "xvfb: the virtual X server did not start:" >&2
    cat "$XVFB_DIR/log" >&2
    stop_xvfb
    return 1
  fi
  export DISPLAY=":$display"
}

stop_xvfb() {
  if [[ -n $XVFB_PID ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
  if [[ -n $XVFB_DIR ]]; then
    rm -rf "$XVFB_DIR"
    XVFB_DIR=""
  fi
}
