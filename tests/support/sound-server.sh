#!/usr/bin/env bash
# A private PulseAudio sound server with one null sink ("vindaro_test", the default), for tests
# that need the widget to find a mixer. Everything it keeps lives in DIR; clients reach it with
# PULSE_SERVER=unix:DIR/native. Nothing else on the machine is touched: it is ended by its PID.
#   sound-server.sh start DIR   starts it and waits until it answers
#   sound-server.sh stop DIR    ends the one started in DIR
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[[ $# -eq 2 ]] || usage
command=$1
dir=$2

# The PID in DIR/pid, if that process is still the server started there.
ours() {
  [[ -f "$dir/pid" ]] || return 1
  local pid
  pid=$(<"$dir/pid")
  [[ "$pid" =~ ^[0-9]+$ ]] && [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == pulseaudio ]] &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "socket=$dir/native" || return 1
  echo "$pid"
}

stop() {
  local pid
  pid=$(ours) || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

case "$command" in
  start)
    stop  # one left over from an interrupted run
    rm -rf "$dir"
    mkdir -p "$dir/run" "$dir/state" "$dir/home"
    chmod 700 "$dir" "$dir/run"
    # No display and no session bus: it must not start helpers of its own.
    env -u DISPLAY -u PULSE_SERVER HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" \
      PULSE_RUNTIME_PATH="$dir/run" PULSE_STATE_PATH="$dir/state" \
      DBUS_SESSION_BUS_ADDRESS=disabled: \
      pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --disable-shm=yes \
      --use-pid-file=no --load="module-null-sink sink_name=vindaro_test" \
      --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
      </dev/null >"$dir/log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
      if PULSE_SERVER="unix:$dir/native" pactl get-sink-volume @DEFAULT_SINK@ >/dev/null 2>&1; then
        echo "sound server $(<"$dir/pid") at unix:$dir/native"
        exit 0
      fi
      sleep 0.1
    done
    echo "the sound server did not answer; its log:" >&2
    cat "$dir/log" >&2
    stop
    exit 1
    ;;
  stop) stop ;;
  *) usage ;;
esac
