# Sourced by scripts/test-windows: the command-line edition on a station as the operators have
# it: a Russian computer name, a log under a folder with Cyrillic letters and spaces, and an
# FTDI adapter on the default 16 ms latency timer, described in the prefix's device tree as
# Windows keeps it (the present adapter, whose COM port interface is active, and a stale one
# that named the same port before it, whose interface stayed registered).

STATION_HOST='ЛИНИЯ-3'
STATION_LOG_FOLDER='журнал линии'
STATION_LOG_FILE='запись стенда.log'
STATION_PRESENT='FTDIBUS\VID_0403+PID_6001+A50285BIA\0000'
STATION_STALE='FTDIBUS\VID_0403+PID_6001+A1OLD000A\0000'
STATION_CONTROL='HKLM\System\CurrentControlSet'
STATION_PORTS_CLASS='{4d36e978-e325-11ce-bfc1-08002be10318}'
STATION_COM_INTERFACE='{86e0d1e0-8089-11d0-9ce4-08003e301f73}'

# The key of an instance's COM port interface, and the interface's name.
station_interface_key() {
  local name=${1//\\/#}
  echo "$STATION_CONTROL\\Control\\DeviceClasses\\$STATION_COM_INTERFACE\\##?#$name#$STATION_COM_INTERFACE"
}
station_interface_link() {
  local name=${1//\\/#}
  echo "\\\\?\\$name#$STATION_COM_INTERFACE"
}

station_registry() {
  local instance key
  for instance in "$STATION_STALE" "$STATION_PRESENT"; do
    wine_reg add "$STATION_CONTROL\\Enum\\$instance" /v ClassGUID /d "$STATION_PORTS_CLASS" /f ||
      return 1
    wine_reg add "$STATION_CONTROL\\Enum\\$instance\\Device Parameters" /v PortName /d COM12 /f ||
      return 1
    key=$(station_interface_key "$instance")
    wine_reg add "$key" /v DeviceInstance /d "$instance" /f || return 1
    wine_reg add "$key\\#" /v SymbolicLink /d "$(station_interface_link "$instance")" /f || return 1
  done
  wine_reg add "$STATION_CONTROL\\Enum\\$STATION_STALE\\Device Parameters" /v LatencyTimer \
    /t REG_DWORD /d 1 /f || return 1
  wine_reg add "$STATION_CONTROL\\Enum\\$STATION_PRESENT\\Device Parameters" /v LatencyTimer \
    /t REG_DWORD /d 16 /f || return 1
  # Only the adapter plugged in now has its interface active.
  wine_reg add "$(station_interface_key "$STATION_PRESENT")\\#\\Control" /v Linked /t REG_DWORD \
    /d 1 /f || return 1
  # The computer's name as Windows keeps it; the server started before has already set
  # Wine's own, so nothing writes over it until the next start.
  wine_reg add "$STATION_CONTROL\\Control\\ComputerName\\ComputerName" /v ComputerName \
    /d "$STATION_HOST" /f || return 1
  wine_reg add "$STATION_CONTROL\\Control\\ComputerName\\ActiveComputerName" /v ComputerName \
    /d "$STATION_HOST" /f || return 1
  wine_reg add "$STATION_CONTROL\\Services\\Tcpip\\Parameters" /v Hostname /d "$STATION_HOST" \
    /f || return 1
}

station_registry_remove() {
  local instance
  for instance in "$STATION_STALE" "$STATION_PRESENT"; do
    wine_reg delete "$(station_interface_key "$instance")" /f || true
  done
  wine_reg delete "$STATION_CONTROL\\Enum\\FTDIBUS" /f || true
}

# One update of the simulator through the command-line edition with --log naming the
# Cyrillic path; its problem, if any, in CASE_PROBLEM.
station_road() {
  local dir=$1 log_dir=$WINEPREFIX/drive_c/$STATION_LOG_FOLDER
  local log=$log_dir/$STATION_LOG_FILE record
  rm -rf "$dir" "$log_dir"
  mkdir -p "$dir" "$log_dir"
  CASE_PROBLEM=
  station_registry || { CASE_PROBLEM="the device tree could not be written"; return 1; }
  if ! sim_start "$PORTS_DIR" "$PORT_LINK_NAME" "$dir/sim.out" --report "$dir/report.json" \
    --image-out "$dir/received.bin"; then
    CASE_PROBLEM="the simulator did not start"
    return 1
  fi
  local rc=0
  wine_run 300 "$dir/cli.log" "$bin/updater-guard-cli.exe" --port COM12 \
    --log "C:\\$STATION_LOG_FOLDER\\$STATION_LOG_FILE" || rc=$?
  sim_stop
  station_registry_remove
  CASE_DIR=$dir
  record=$(cat "$log" 2>/dev/null || true)
  if [ $rc != 0 ]; then
    CASE_PROBLEM="exit code $rc"
  elif ! cmp -s "$dir/received.bin" "$GUARD_IMAGE_FILE"; then
    CASE_PROBLEM="the device received another image"
  elif ! expect_report pusk_seen=true bytes_after_pusk=0 bytes_after_image=0 queries=1; then
    :
  elif [ "$(printf '%s\n' "$record" | grep -c .)" != 1 ]; then
    CASE_PROBLEM="the log under the Cyrillic path does not hold one record"
  elif ! grep -qF '"outcome":"updated"' "$log"; then
    CASE_PROBLEM="the record is not of an update: $record"
  elif ! grep -qF "\"host\":\"$STATION_HOST\"" "$log"; then
    CASE_PROBLEM="the computer's name did not arrive whole: $record"
  elif ! grep -qF '"usb_id":"0403:6001","usb_serial":"A50285BI","adapter_latency_ms":16,' "$log"; then
    CASE_PROBLEM="the record does not name the present adapter and its 16 ms: $record"
  elif ! grep -q "latency timer is 16 ms.*up to 8\.1 s more.*Latency Timer" "$dir/cli.log"; then
    CASE_PROBLEM="the run did not name the 16 ms timer and its cost"
  fi
  [ -z "$CASE_PROBLEM" ]
}
