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

# A registry file's key line and string value; backslashes in values are doubled, as the
# format wants.
station_reg_key() { printf '\r\n[%s]\r\n' "$1"; }
station_reg_string() { printf '"%s"="%s"\r\n' "$1" "${2//\\/\\\\}"; }
station_reg_dword() { printf '"%s"=dword:%08x\r\n' "$1" "$2"; }

# Writes FILE (UTF-16, as Windows writes registry files) from the text on standard input.
station_reg_file() {
  { printf '\xff\xfe'; { printf 'Windows Registry Editor Version 5.00\r\n'; cat; } | iconv -f UTF-8 -t UTF-16LE; } >"$1"
}

station_registry() {
  local file=$WINE_STATE/station.reg instance key root='HKEY_LOCAL_MACHINE\System\CurrentControlSet'
  {
    for instance in "$STATION_STALE" "$STATION_PRESENT"; do
      station_reg_key "$root\\Enum\\$instance"
      station_reg_string ClassGUID "$STATION_PORTS_CLASS"
      station_reg_key "$root\\Enum\\$instance\\Device Parameters"
      station_reg_string PortName COM12
      if [ "$instance" = "$STATION_STALE" ]; then
        station_reg_dword LatencyTimer 1
      else
        station_reg_dword LatencyTimer 16
      fi
      key=$(station_interface_key "$instance")
      station_reg_key "${key/HKLM/HKEY_LOCAL_MACHINE}"
      station_reg_string DeviceInstance "$instance"
      station_reg_key "${key/HKLM/HKEY_LOCAL_MACHINE}\\#"
      station_reg_string SymbolicLink "$(station_interface_link "$instance")"
    done
    # Only the adapter plugged in now has its interface active.
    key=$(station_interface_key "$STATION_PRESENT")
    station_reg_key "${key/HKLM/HKEY_LOCAL_MACHINE}\\#\\Control"
    station_reg_dword Linked 1
    # The computer's name as Windows keeps it; the server started before has already set
    # Wine's own, so nothing writes over it until the next start.
    station_reg_key "$root\\Control\\ComputerName\\ComputerName"
    station_reg_string ComputerName "$STATION_HOST"
    station_reg_key "$root\\Control\\ComputerName\\ActiveComputerName"
    station_reg_string ComputerName "$STATION_HOST"
    station_reg_key "$root\\Services\\Tcpip\\Parameters"
    station_reg_string Hostname "$STATION_HOST"
  } | station_reg_file "$file"
  wine_reg_import "$file"
}

station_registry_remove() {
  local file=$WINE_STATE/station-remove.reg instance key
  {
    for instance in "$STATION_STALE" "$STATION_PRESENT"; do
      key=$(station_interface_key "$instance")
      station_reg_key "-${key/HKLM/HKEY_LOCAL_MACHINE}"
    done
    station_reg_key '-HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\FTDIBUS'
  } | station_reg_file "$file"
  wine_reg_import "$file" || true
}

# One update of the simulator through the command-line edition with --log naming the
# Cyrillic path; its problem, if any, in CASE_PROBLEM.
station_road() {
  local dir=$1 log_dir=$WINEPREFIX/drive_c/$STATION_LOG_FOLDER
  local log=$log_dir/$STATION_LOG_FILE record
  rm -rf "$dir" "$log_dir"
  mkdir -p "$dir" "$log_dir"
  CASE_PROBLEM=
  station_registry || {
    CASE_PROBLEM="the device tree could not be written: $(tail -n 4 "$WINE_STATE/logs/reg.log")"
    return 1
  }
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
