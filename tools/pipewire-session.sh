# A headless PipeWire session of its own in a folder: a session D-Bus (which
# WirePlumber needs), the PipeWire daemon with the folder's drop-ins, and
# WirePlumber, each stopped by its own id. Sourced by the live PipeWire test
# and by the demo, in the shell that stops the session (daemons started in a
# subshell would escape its trap).
#
#   . tools/pipewire-session.sh
#   qlumen_pw_prepare DIR          # the session's folders under DIR; drop-ins go
#                                  # into $QLUMEN_PW_DROPINS before the start
#   qlumen_pw_null_sink NAME       # a drop-in: a stereo null sink NAME, the graph
#                                  # pinned at 48 kHz
#   qlumen_pw_start                # bus, PipeWire, WirePlumber; false if one fails
#   qlumen_pw_wait_node NAME       # until the node exists (10 s)
#   qlumen_pw_stop                 # stops what qlumen_pw_start started
#   qlumen_pw_record NAME FILE ; qlumen_pw_stop_record
#                                  # records what a sink plays, as 48 kHz float

qlumen_pw_bus_pid=
qlumen_pw_daemon_pid=
qlumen_pw_session_pid=
qlumen_pw_record_pid=

qlumen_pw_prepare() {
  local dir
  dir=$(cd "$1" && pwd)
  export XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state XDG_DATA_HOME=$dir/data
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  QLUMEN_PW_DROPINS=$XDG_CONFIG_HOME/pipewire/pipewire.conf.d
  QLUMEN_PW_LOGS=$dir
  mkdir -p "$QLUMEN_PW_DROPINS"
  # Nothing from the machine's own session.
  unset PIPEWIRE_REMOTE PIPEWIRE_NODE PULSE_SERVER
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
}

qlumen_pw_null_sink() {
  cat >"$QLUMEN_PW_DROPINS/10-null-sink.conf" <<CONF
context.properties = { default.clock.rate = 48000 default.clock.allowed-rates = [ 48000 ] }
context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "$1"
      node.description = "Null sink"
      media.class = "Audio/Sink"
      audio.position = [ FL FR ]
      object.linger = true
      priority.session = 2000
    }
  }
]
CONF
}

# qlumen_pw_wait_for DEADLINE_TENTHS COMMAND...: until the command succeeds.
qlumen_pw_wait_for() {
  local tenths=$1
  shift
  local waited=0
  until "$@" >/dev/null 2>&1; do
    waited=$((waited + 1))
    [ "$waited" -le "$tenths" ] || return 1
    sleep 0.1
  done
}

qlumen_pw_start() {
  qlumen_pw_bus_pid=$(dbus-daemon --session --fork --address="$DBUS_SESSION_BUS_ADDRESS" --print-pid) || return 1
  pipewire >"$QLUMEN_PW_LOGS/pipewire.log" 2>&1 &
  qlumen_pw_daemon_pid=$!
  if ! qlumen_pw_wait_for 100 test -S "$XDG_RUNTIME_DIR/pipewire-0"; then
    echo "pipewire-session: PipeWire did not start (log: $QLUMEN_PW_LOGS/pipewire.log)" >&2
    return 1
  fi
  wireplumber >"$QLUMEN_PW_LOGS/wireplumber.log" 2>&1 &
  qlumen_pw_session_pid=$!
  if ! qlumen_pw_wait_for 100 qlumen_pw_has_client WirePlumber; then
    echo "pipewire-session: WirePlumber did not connect (log: $QLUMEN_PW_LOGS/wireplumber.log)" >&2
    return 1
  fi
}

qlumen_pw_has_client() { pw-cli ls Client 2>/dev/null | grep -q "application.name = \"$1\""; }
qlumen_pw_has_node() { pw-cli info "$1" 2>/dev/null | grep -q "id:"; }
qlumen_pw_wait_node() { qlumen_pw_wait_for 100 qlumen_pw_has_node "$1"; }

# The node's id, for wpctl.
qlumen_pw_node_id() { pw-cli info "$1" | awk '$1 == "id:" { print $2; exit }'; }

# qlumen_pw_stop_pid PID [SIGNAL]: SIGNAL (default TERM), then SIGKILL after 5 s.
qlumen_pw_stop_pid() {
  local pid=$1 signal=${2:-TERM}
  [ -n "$pid" ] || return 0
  kill -"$signal" "$pid" 2>/dev/null || return 0
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

qlumen_pw_record() {
  pw-record --target "$1" -P '{ stream.capture.sink = true }' --rate 48000 --channels 2 --format f32 "$2" \
    >>"$QLUMEN_PW_LOGS/pw-record.log" 2>&1 &
  qlumen_pw_record_pid=$!
  # Recording once its stream is linked, so nothing played is missed.
  qlumen_pw_wait_for 100 qlumen_pw_record_linked
}

# Both of the recorder's inputs are linked.
qlumen_pw_record_linked() { [ "$(pw-link -l 2>/dev/null | grep -c -- '-> pw-record:input_F')" -ge 2 ]; }

qlumen_pw_stop_record() {
  local pid=$qlumen_pw_record_pid
  qlumen_pw_record_pid=
  # pw-record finishes its file on SIGINT.
  qlumen_pw_stop_pid "$pid" INT
}

qlumen_pw_stop() {
  qlumen_pw_stop_record
  qlumen_pw_stop_pid "$qlumen_pw_session_pid"
  qlumen_pw_stop_pid "$qlumen_pw_daemon_pid"
  qlumen_pw_stop_pid "$qlumen_pw_bus_pid"
  qlumen_pw_session_pid=
  qlumen_pw_daemon_pid=
  qlumen_pw_bus_pid=
}
