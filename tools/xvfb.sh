#!/usr/bin/env bash
# Gives the calling script a virtual display for Wine's windows unless it
# has one already. Sourced:
#
#   . tools/xvfb.sh; qlumen_start_xvfb LOG_FOLDER
#
# Exports DISPLAY and stops the server when the calling script exits.
qlumen_xvfb_pid=
qlumen_stop_xvfb() {
  if [ -n "$qlumen_xvfb_pid" ]; then
    # Wine servers linger a few seconds after their last program; let them
    # go first (30 s at most), so their desktops do not report the display's end.
    local deadline=$((SECONDS + 30))
    while pgrep wineserver >/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.1
    done
    kill "$qlumen_xvfb_pid" 2>/dev/null || true
    wait "$qlumen_xvfb_pid" 2>/dev/null || true
  fi
}

qlumen_start_xvfb() {
  local logs=$1
  if [ -n "${DISPLAY:-}" ]; then
    return 0
  fi
  mkdir -p "$logs"
  local display_file=$logs/xvfb-display
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >"$logs/xvfb.log" 2>&1 &
  qlumen_xvfb_pid=$!
  trap qlumen_stop_xvfb EXIT
  # Xvfb writes its display number once it accepts clients; on a busy
  # machine that can take a while, so the deadline is by the clock.
  local deadline=$((SECONDS + 60))
  while [ ! -s "$display_file" ] && kill -0 "$qlumen_xvfb_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "Xvfb did not start (see $logs/xvfb.log)" >&2
    return 1
  fi
  DISPLAY=:$(head -n 1 "$display_file")
  export DISPLAY
  echo "Xvfb on display $DISPLAY"
}
