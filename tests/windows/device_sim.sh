# Sourced by scripts/test-windows: device-sim on a pseudo-terminal, published as the link
# that the Wine prefix's COM ports name.
#
# After sim_start: SIM_PID and SIM_OUT (its standard output: "READY ...", "PUSK").

# Usage: sim_start PORTS_DIR NAME OUT_FILE [device-sim options...]
sim_start() {
  local ports_dir=$1 name=$2
  SIM_OUT=$3
  shift 3
  : >"$SIM_OUT"
  "$DEVICE_SIM" --ports-dir "$ports_dir" --name "$name" "$@" >"$SIM_OUT" 2>&1 &
  SIM_PID=$!
  wait_for_line "$SIM_OUT" '^READY ' 20
}

# Ends the simulator, which writes its report and image on the way out.
sim_stop() {
  [ -n "${SIM_PID:-}" ] || return 0
  kill -TERM "$SIM_PID" 2>/dev/null || true
  local waited=0
  while kill -0 "$SIM_PID" 2>/dev/null && [ $waited -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=
}

# True once FILE has a line matching PATTERN; false after SECONDS.
wait_for_line() {
  local file=$1 pattern=$2 seconds=$3
  local deadline=$((SECONDS + seconds))
  until grep -q -- "$pattern" "$file" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# The value of one field of the simulator's JSON report, as written.
report_field() {
  sed -n "s/^ *\"$2\": *\([^,]*\),\{0,1\}$/\1/p" "$1"
}
