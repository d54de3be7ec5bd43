#!/usr/bin/env bash
# The Windows line window under load, as line_window_bench measures the Qt one: the guard
# edition's line window under Wine on a virtual X server, watching PORTS COM ports (16 unless
# told), each a device-sim pseudo-terminal; once the window is up, as many devices paced at the
# real line rate are connected at once. While they are written, the CPU of the program's process
# and of its first thread (the window's), of the Wine server and Wine's other processes of the
# prefix, and of the X server, each against the wall time; then every update must be in the log
# as confirmed running 8.5. Wine's own work is part of what it takes here: on Windows only the
# program's figure would remain, and its drawing would be the system's.
#
#   bench/watch/line_window_wine_bench.sh [PORTS]
#
# Builds what it needs as scripts/test-windows does; its Wine prefix (with COM21 up to COM20+
# PORTS) and logs are in build-wine/bench/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
ports=${1:-16}
[[ "$ports" =~ ^[0-9]+$ ]] && [ "$ports" -ge 1 ] && [ "$ports" -le 64 ] ||
  { echo "usage: $0 [PORTS: 1 to 64]" >&2; exit 2; }

scripts/build-windows >/dev/null
native=build
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -DUPDATER_WERROR=ON >/dev/null
fi
cmake --build "$native" -j 2 --target device-sim wine_pty_port >/dev/null

state=$root/build-wine/bench
bin=$root/build-win/bin
DEVICE_SIM=$root/$native/bin/device-sim
PORTS_DIR=$state/ports
run=$state/run
rm -rf "$run" "$PORTS_DIR"
mkdir -p "$state/logs" "$PORTS_DIR" "$run"

. tests/windows/wine_session.sh
. tests/windows/device_sim.sh
. tests/windows/window_road.sh
. tests/windows/line_window_road.sh

wine_session_init "$state" "$root/$native/tests/windows/libwine_pty_port.so"
unset DISPLAY
XVFB_PID=
sims=()
controls=()
cleanup() {
  local fd pid
  for fd in "${controls[@]}"; do exec {fd}>&- || true; done
  for pid in "${sims[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  wine_stop_server
  xvfb_stop
}
trap cleanup EXIT

# A prefix of the bench's own, so that the tests' prefix keeps only its three ports: classic
# controls and Wine's bitmap fonts as scripts/test-windows has them, and COM21 up to COM20+PORTS
# naming the simulators' links.
prepare_prefix() {
  local stamp="updater line bench prefix: $ports ports in $PORTS_DIR"
  if [ -f "$WINEPREFIX/.bench-prefix" ] && [ "$(cat "$WINEPREFIX/.bench-prefix")" = "$stamp" ]; then
    return 0
  fi
  wine_stop_server
  rm -rf "$WINEPREFIX"
  wine_run 300 "$state/logs/wineboot.log" wineboot --init || return 1
  wine_settle_server
  cp /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
  local reg=$state/ports.reg i
  {
    echo 'REGEDIT4'
    echo
    echo '[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\ThemeManager]'
    echo '"ThemeActive"="0"'
    echo '"DllName"=-'
    echo
    echo '[HKEY_LOCAL_MACHINE\Software\Wine\Ports]'
    for i in $(seq "$ports"); do echo "\"COM$((20 + i))\"=\"$PORTS_DIR/bench-$i\""; done
  } >"$reg"
  wine_run 60 "$state/logs/reg.log" reg import "Z:${reg//\//\\}" || return 1
  wine_settle_server
  echo "$stamp" >"$WINEPREFIX/.bench-prefix"
}

# User and system seconds of a process so far, or of one thread with PID/task/TID.
cpu_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  stat=${stat##*) }
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%.3f\n", ($12 + $13) / tick }' <<<"$stat"
}

# The processes of this prefix (the program, the Wine server, Wine's services) by their
# environment; the simulators and the X server have it too, and are told apart by name.
prefix_pids() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" &&
      echo "$pid"
  done
}

# Seconds of CPU of each part: the program, its first thread, the Wine server, Wine's other
# processes, the X server.
cpu_parts() {
  local pid server=0 others=0 name
  for pid in $(prefix_pids); do
    [ "$pid" = "$program_pid" ] && continue
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    if [[ "$name" == wineserver* ]]; then
      server=$(awk -v a="$server" -v b="$(cpu_of "$pid")" 'BEGIN { print a + b }')
    elif [[ "$name" == *.exe ]]; then
      others=$(awk -v a="$others" -v b="$(cpu_of "$pid")" 'BEGIN { print a + b }')
    fi
  done
  echo "$(cpu_of "$program_pid") $(cpu_of "$program_pid/task/$program_pid") $server $others $(cpu_of "$XVFB_PID")"
}

prepare_prefix || { echo "no Wine prefix: see $state/logs" >&2; exit 1; }
xvfb_start "$state/logs/xvfb.log" 1280x1024
# A bare X server has no resources, and Xlib then reads ~/.Xdefaults and ~/.Xdefaults-HOST anew
# at every look-up, which Wine makes for each device context it sets up: a cost of the test
# display that neither Windows nor a desktop session (whose resources are loaded) has. One
# resource of the bench's own makes the database, read once.
echo "quorvandell-bench.resources: loaded" >"$state/x-resources"
export XENVIRONMENT=$state/x-resources
wine_start_server "$state/logs/wineserver.log"

# The devices, away at first; their ports are there, so the window waits for a device on each.
args=()
for i in $(seq "$ports"); do
  mkfifo "$run/control-$i"
  "$DEVICE_SIM" --ports-dir "$PORTS_DIR" --name "bench-$i" --paced --absent --control \
    --report "$run/sim-$i.json" <"$run/control-$i" >"$run/sim-$i.out" 2>&1 &
  sims+=($!)
  exec {fd}>"$run/control-$i"
  controls+=("$fd")
  args+=(--port "COM$((20 + i))")
done
for i in $(seq "$ports"); do
  wait_for_line "$run/sim-$i.out" '^READY ' 20 || { echo "simulator $i did not start" >&2; exit 1; }
done

log=$WINEPREFIX/drive_c/line-bench.log
rm -f "$log"
start_program "$run" "$bin/updater-guard.exe" --line "${args[@]}" --log 'C:\line-bench.log'
wid=$(line_window_id 60) || { echo "no line window" >&2; exit 1; }
xdotool windowsize "$wid" 1200 900 2>/dev/null || true
sleep 3  # the window is up and looking at its ports
program_pid=
for pid in $(prefix_pids); do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = updater-guard.e ] && program_pid=$pid
done
[ -n "$program_pid" ] || { echo "the program's process was not found" >&2; exit 1; }

from=$(cpu_parts)
started=$(date +%s.%N)
for fd in "${controls[@]}"; do
  echo 'device --id "QUORVANDELL A1 8.4" --after-pusk-id "QUORVANDELL A1 8.5"' >&"$fd"
done
for i in $(seq "$ports"); do
  wait_for_line "$run/sim-$i.out" '^PUSK$' 180 || { echo "device $i saw no PUSK" >&2; exit 1; }
done
to=$(cpu_parts)
ended=$(date +%s.%N)
import -window "$wid" "$run/line-window-last-pusk.png" 2>/dev/null || true

wait_for_records "$log" "$ports" 60 || true
sleep 1  # the step after the last record
import -window "$wid" "$run/line-window.png" 2>/dev/null || true
confirmed=$(grep -c '"outcome":"updated".*"version_after":"8.5","boot":"confirmed"' "$log" || true)
if [ "$confirmed" != "$ports" ]; then
  echo "${confirmed:-0} of $ports updates recorded as confirmed running 8.5 (log: $log)"
  exit 1
fi

awk -v wall="$(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')" -v ports="$ports" \
  -v from="$from" -v to="$to" 'BEGIN {
    split(from, f, " "); split(to, t, " ")
    printf "while %d paced updates ran (%.1f s), in %% of a core:\n", ports, wall
    split("the program|its window thread|the Wine server|Wine'"'"'s other processes|the X server", names, "|")
    for (i = 1; i <= 5; i++) printf "  %-26s %6.2f\n", names[i], 100 * (t[i] - f[i]) / wall
    printf "  %-26s %6.2f\n", "all of them", 100 * ((t[1] - f[1]) + (t[3] - f[3]) + (t[4] - f[4]) + (t[5] - f[5])) / wall
  }'
echo "every update recorded as confirmed running 8.5; the window at the end: $run/line-window.png"
