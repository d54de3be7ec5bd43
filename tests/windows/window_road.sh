# Sourced by scripts/test-windows: an edition's real window under Xvfb, driven with xdotool
# as an operator would and judged from screenshots of its client area. Without a window
# manager, Wine's X window of a top-level window is its client area, so the positions here
# are the controls' client coordinates.

# Usage: xvfb_start LOG [WIDTHxHEIGHT], 1024x768 by default.
xvfb_start() {
  local log=$1 size=${2:-1024x768} n
  for n in $(seq 90 140); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >"$log" 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    local waited=0
    until [ -e "/tmp/.X11-unix/X$n" ]; do
      kill -0 "$XVFB_PID" 2>/dev/null || break
      [ $waited -lt 100 ] || break
      sleep 0.1
      waited=$((waited + 1))
    done
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    kill "$XVFB_PID" 2>/dev/null || true
  done
  echo "no display for Xvfb" >&2
  return 1
}

xvfb_stop() {
  [ -n "${XVFB_PID:-}" ] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
  unset DISPLAY
}

# The X window of the top-level window whose caption is exactly TITLE; fails after SECONDS.
window_id() {
  local title=$1 seconds=$2 id
  local deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

shot() { import -window "$1" "$2" 2>/dev/null; }

# Pixels of a rectangle (FILE X Y WIDTH HEIGHT) darker than 30 % grey: text in black.
dark_pixels() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -threshold 30% -negate \
    -format '%[fx:round(mean*w*h)]' info:
}

# Pixels of a rectangle that are clearly red: the error sign.
red_pixels() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage \
    -fx '(r>0.55 && g<0.45 && b<0.45) ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:
}

# "Записать" in black: the button is enabled (disabled, its caption is grey).
looks_identified() { [ "$(dark_pixels "$1" 9 54 77 22)" -gt 5 ]; }
# "OK" below where the edition label was: the result panel is up.
looks_finished() { [ "$(dark_pixels "$1" 200 70 95 14)" -gt 5 ]; }
# The success text at the top, and no error sign.
looks_successful() {
  [ "$(dark_pixels "$1" 5 0 492 54)" -gt 100 ] && [ "$(red_pixels "$1" 80 3 15 14)" -eq 0 ]
}

# Takes screenshots of window WID into FILE until CHECK FILE holds; fails after SECONDS.
wait_for_look() {
  local wid=$1 file=$2 check=$3 seconds=$4
  local deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    if shot "$wid" "$file" && "$check" "$file"; then return 0; fi
    sleep 0.5
  done
  return 1
}

# Records why a road failed; the caller returns 1 after it.
road_failed() { ROAD_PROBLEM=$1; }

# Starts a program of the prefix in the background; its exit code lands in DIR/exit-code.
start_program() {
  local dir=$1
  shift
  (
    wine_run 600 "$dir/program.log" "$@"
    echo $? >"$dir/exit-code"
  ) >/dev/null 2>&1 &
}

# True once the program has ended with code 0; false after 30 seconds or another code.
program_ended_well() {
  local dir=$1 waited=0
  until [ -s "$dir/exit-code" ] || [ $waited -ge 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ "$(cat "$dir/exit-code" 2>/dev/null)" = 0 ] && return 0
  road_failed "exit code: $(cat "$dir/exit-code" 2>/dev/null || echo none after 30 s)"
  return 1
}

# The window's position on the screen, "X,Y".
position() { xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p'; }

# Chooses the list's first entry (the simulator's port) and waits until the device is seen.
choose_first_port() {
  local wid=$1 dir=$2
  sleep 1  # a window that has only just appeared may not take a click yet
  click "$wid" 87 22  # the drop-down arrow
  sleep 0.7
  import -window root "$dir/2-port-list.png" 2>/dev/null || true
  click "$wid" 40 40  # the first entry, right below the box
  wait_for_look "$wid" "$dir/3-identified.png" looks_identified 30 ||
    { road_failed "the device was not identified"; return 1; }
}

# The error sign at the top left of the result panel.
looks_failed() { [ "$(red_pixels "$1" 80 3 15 14)" -gt 10 ]; }

# The whole road of one edition: choose the simulator's port (the list's first entry),
# see the device, write, see success, OK; the program ends with 0, the device holds the
# edition's image and got "PUSK" once and nothing else after the image.
# Usage: window_road EDITION_EXE IMAGE_FILE WORK_DIR [device-sim options...]
window_road() {
  local program=$1 image=$2 dir=$3 wid before
  shift 3
  rm -rf "$dir"
  mkdir -p "$dir"
  sim_start "$PORTS_DIR" "$PORT_LINK_NAME" "$dir/sim.out" \
    --image-out "$dir/received.bin" --report "$dir/report.json" "$@" ||
    { road_failed "the simulator did not start"; return 1; }

  start_program "$dir" "$program"
  wid=$(window_id "Quorvandell bootloader" 60) || { road_failed "no window"; return 1; }
  shot "$wid" "$dir/1-started.png"

  # Dragging the client area moves the window as the title bar would.
  before=$(position "$wid")
  xdotool mousemove --window "$wid" 450 60 mousedown 1 mousemove_relative 20 10 sleep 0.2 \
    mousemove_relative 10 5 sleep 0.2 mouseup 1
  sleep 0.5
  [ "$(position "$wid")" != "$before" ] ||
    { road_failed "dragging the client area did not move the window"; return 1; }

  choose_first_port "$wid" "$dir" || return 1

  click "$wid" 47 65  # "Записать"
  sleep 3
  shot "$wid" "$dir/4-writing.png"
  wait_for_line "$dir/sim.out" '^PUSK$' 400 || { road_failed "the device saw no PUSK"; return 1; }
  wait_for_look "$wid" "$dir/5-success.png" looks_finished 30 ||
    { road_failed "no result panel"; return 1; }
  looks_successful "$dir/5-success.png" ||
    { road_failed "the result panel is not the success panel"; return 1; }

  click "$wid" 247 75  # "OK"
  program_ended_well "$dir" || return 1

  sim_stop
  cmp -s "$dir/received.bin" "$image" || { road_failed "the device received another image"; return 1; }
  [ "$(report_field "$dir/report.json" pusk_seen)" = true ] ||
    { road_failed "no PUSK in the report"; return 1; }
  [ "$(report_field "$dir/report.json" bytes_after_pusk)" = 0 ] ||
    { road_failed "bytes after PUSK"; return 1; }
  [ "$(report_field "$dir/report.json" bytes_after_image)" = 0 ] ||
    { road_failed "bytes after the image other than PUSK"; return 1; }
  [ "$(grep -c '^PUSK$' "$dir/sim.out")" = 1 ] || { road_failed "PUSK not seen exactly once"; return 1; }
}

# "/ih": the information box and nothing else; Enter closes it and the program ends with 0.
info_switch_road() {
  local program=$1 dir=$2 box
  rm -rf "$dir"
  mkdir -p "$dir"
  start_program "$dir" "$program" /ih
  box=$(window_id "HiAsm Info" 60) || { road_failed "no information box"; return 1; }
  shot "$box" "$dir/info-box.png"
  if xdotool search --name "^Quorvandell bootloader\$" >/dev/null 2>&1; then
    road_failed "the main window was created too"
    return 1
  fi
  # (xdotool complains of the bare server's input focus; the key arrives all the same)
  xdotool key --window "$box" Return 2>/dev/null
  program_ended_well "$dir"
}

# A slow flash page or a loose contact: the device answers block 100 4.5 s late, after the
# window has shown the error. The error stays, the device gets nothing more (no block 101, no
# "PUSK"), and "OK" ends the program with 0.
late_reply_road() {
  local program=$1 dir=$2 wid
  rm -rf "$dir"
  mkdir -p "$dir"
  sim_start "$PORTS_DIR" "$PORT_LINK_NAME" "$dir/sim.out" --report "$dir/report.json" \
    --late-at 100 --late-ms 4500 || { road_failed "the simulator did not start"; return 1; }
  start_program "$dir" "$program"
  wid=$(window_id "Quorvandell bootloader" 60) || { road_failed "no window"; return 1; }
  choose_first_port "$wid" "$dir" || return 1
  click "$wid" 47 65  # "Записать"
  wait_for_look "$wid" "$dir/4-error.png" looks_finished 60 ||
    { road_failed "no result panel"; return 1; }
  looks_failed "$dir/4-error.png" || { road_failed "the result panel shows no error"; return 1; }
  sleep 4  # past the late answer
  shot "$wid" "$dir/5-after-the-late-answer.png"
  looks_failed "$dir/5-after-the-late-answer.png" && looks_finished "$dir/5-after-the-late-answer.png" ||
    { road_failed "the error panel did not stay after the late answer"; return 1; }
  click "$wid" 247 75  # "OK"
  program_ended_well "$dir" || return 1
  sim_stop
  [ "$(report_field "$dir/report.json" blocks_answered)" = 101 ] ||
    { road_failed "the late answer never went out"; return 1; }
  [ "$(report_field "$dir/report.json" blocks_received)" = 101 ] ||
    { road_failed "the device got blocks after the failure"; return 1; }
  [ "$(report_field "$dir/report.json" pusk_seen)" = false ] ||
    { road_failed "the device got PUSK after the failure"; return 1; }
}

# The window at the screen scaling Wine is given in its registry (LogPixels): the window's own
# DPI tests run at it, and the guard edition's window is shown and photographed. The window's
# client area (its X window) at that DPI goes to DPI_CLIENT as "WIDTHxHEIGHT".
# Usage: dpi_road DPI WORK_DIR
dpi_road() {
  local dpi=$1 dir=$2 wid
  wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f ||
    { road_failed "LogPixels not set"; return 1; }
  # Each process reads the DPI when it starts; the server is begun anew so that nothing of
  # the last DPI stays.
  wine_start_server "$dir/wineserver-$dpi.log"
  UPDATER_TEST_DPI=$dpi wine_run 120 "$dir/unit-$dpi.log" "$bin/windows_unit_tests.exe" \
    --gtest_filter='UpdaterWindowDpi.*' ||
    { road_failed "the window's DPI tests failed at $dpi DPI (unit-$dpi.log)"; return 1; }
  mkdir -p "$dir/program-$dpi"
  start_program "$dir/program-$dpi" "$bin/updater-guard.exe"
  wid=$(window_id "Quorvandell bootloader" 60) || { road_failed "no window at $dpi DPI"; return 1; }
  sleep 1
  shot "$wid" "$dir/window-$dpi.png"
  DPI_CLIENT=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p')
  # Without a window manager nothing can ask the window to close; the server takes it away.
  wine_stop_server
}

# The window at 96 and at 144 DPI (100 and 150 % scaling): 1.5 times as large at 144, every
# control in the same proportions and no text clipped at either (the DPI tests). The prefix is
# left at 96 DPI.
dpi_roads() {
  local dir=$1 small large rc=0
  rm -rf "$dir"
  mkdir -p "$dir"
  if dpi_road 96 "$dir"; then
    small=$DPI_CLIENT
    if dpi_road 144 "$dir"; then large=$DPI_CLIENT; else rc=1; fi
  else
    rc=1
  fi
  wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f || rc=1
  [ $rc = 0 ] || return 1
  local w=${small%x*} h=${small#*x}
  # 1.5 times, rounded half up as the window rounds its scaled lengths.
  local want="$(((w * 3 + 1) / 2))x$(((h * 3 + 1) / 2))"
  [ "$large" = "$want" ] ||
    { road_failed "the client area is $small at 96 DPI and $large at 144, not $want"; return 1; }
}
