#!/usr/bin/env bash
# The line window on a virtual X server, as an operator sees it in the middle of a shift: six
# watched ports with a device being written, one updated, one failed, one that is not ours, one
# port held by another program and one port not there. Saves the window as line-window.png in
# the output folder and checks what the log says of it.
#
#   line_window_screenshot.sh PROGRAM DEVICE_SIM PORT_HOLDER OUTPUT_DIR
set -euo pipefail

program="$1" simulator="$2" holder="$3" out="$4"
mkdir -p "$out"
rm -f "$out/line-window.png"
work="$(mktemp -d -t line-window.XXXXXX)"
pids=()
xvfb_pid="" app_pid="" holder_pid=""
running() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [[ "$stat" != Z* ]]
}
stop() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  if running "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop "$app_pid"
  [ -z "$holder_pid" ] || { exec 7>&-; stop "$holder_pid"; }
  for pid in "${pids[@]}"; do stop "$pid"; done
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "line window screenshot: $*" >&2
  exit 1
}
wait_until() {
  local seconds="$1"
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# name, then the simulator's options
device() {
  local name="$1"
  shift
  "$simulator" --ports-dir "$work/ports" --name "$name" --report "$work/$name.json" "$@" \
    >"$work/$name.out" 2>&1 &
  pids+=($!)
  wait_until 10 grep -q "^READY $name " "$work/$name.out" || fail "$name did not get ready"
}
device COM1 --id "QUORVANDELL A1 8.4" --paced
device COM2 --id "QUORVANDELL A1 8.4" --after-pusk-id "QUORVANDELL A1 8.5"
device COM3 --id "QUORVANDELL A1 8.4" --wrong-crc-at 5
device COM4 --foreign-id
device COM5 --absent
# Another program holds COM5 before the window starts.
coproc HOLDER { "$holder" "$(readlink "$work/ports/COM5")"; }
holder_pid=$HOLDER_PID
exec 7>&"${HOLDER[1]}"
read -r -t 10 said <&"${HOLDER[0]}" || fail "the holder did not start"
[ "$said" = held ] || fail "the holder said: $said"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_until 10 grep -q . "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

UPDATER_PORTS_DIR="$work/ports" "$program" --line --port COM1 --port COM2 --port COM3 \
  --port COM4 --port COM5 --port COM6 --log "$work/line.log" >"$work/app.out" 2>&1 &
app_pid=$!
window="$(timeout 20 xdotool search --sync --name '^Линия обновления ПО' | head -1 || true)"
[ -n "$window" ] || fail "the window did not appear: $(cat "$work/app.out")"
xdotool windowsize "$window" 1240 760
xdotool windowmove "$window" 20 20

three_verdicts() { [ "$(grep -c '"outcome"' "$work/line.log" 2>/dev/null)" -ge 3 ]; }
wait_until 60 three_verdicts || fail "no three verdicts in the log: $(cat "$work/line.log")"
# The paced device a third of the way through, with its time left steady.
sleep 10
import -window "$window" "$out/line-window.png" || fail "import failed"

stop "$app_pid"
app_pid_status=$?
app_pid=""
for outcome in updated transfer-failed not-identified interrupted; do
  grep -q "\"outcome\":\"$outcome\"" "$work/line.log" || fail "no $outcome record: $(cat "$work/line.log")"
done
[ -s "$out/line-window.png" ] || fail "no screenshot"
echo "line window screenshot: $out/line-window.png"
exit "$app_pid_status"
