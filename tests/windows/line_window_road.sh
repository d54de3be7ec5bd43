# Sourced by scripts/test-windows after window_road.sh: an edition's line window (--line) under
# Xvfb with two devices, one simulator on each of two ports: one is updated, the other answers
# block 5 with a wrong CRC. Each device is judged at the device, the window by the texts its
# controls hold (as a screen reader reads them) and by screenshots, the production log by its
# two records; closing the window with nothing being written ends the program with 0.
#
# Needs PORTS_DIR, PORT_LINK_NAME (COM12) and SECOND_PORT_LINK_NAME (COM13), WINDOW_TEXTS (the
# reader of a window's texts) and WINEPREFIX.

LINE_OLD_ID="QUORVANDELL A1 8.4"
LINE_NEW_ID="QUORVANDELL A1 8.5"

# The line window's X window, found by the start of its caption (xdotool's patterns do not
# take Cyrillic letters); fails after SECONDS.
line_window_id() {
  local seconds=$1 id
  local deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    for id in $(xdotool search --name . 2>/dev/null || true); do
      case "$(xdotool getwindowname "$id" 2>/dev/null)" in
        "Линия обновления ПО — "*)
          echo "$id"
          return 0
          ;;
      esac
    done
    sleep 0.2
  done
  return 1
}

# The line window's texts into FILE, one control a line.
line_window_texts() {
  wine_run 60 "$1" "$WINDOW_TEXTS" QuorvandellLineWindow ${2:-}
}

# The text of the tile whose text begins with PORT, from a texts FILE.
tile_text() {
  grep -a "^QuorvandellLineTile	$2 | " "$1" | head -1
}

# Waits until the log at FILE has COUNT lines; fails after SECONDS.
wait_for_records() {
  local file=$1 count=$2 seconds=$3
  local deadline=$((SECONDS + seconds))
  until [ "$(wc -l <"$file" 2>/dev/null || echo 0)" -ge "$count" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.5
  done
}

# The whole road; its simulators are stopped by line_window_road whatever happens.
line_window_road_run() {
  local program=$1 image=$2 dir=$3 wid
  local log=$WINEPREFIX/drive_c/line-road.log
  # The device to update answers at the real line rate, so that the window can be seen writing.
  sim_start "$PORTS_DIR" "$PORT_LINK_NAME" "$dir/good.out" --paced --id "$LINE_OLD_ID" \
    --after-pusk-id "$LINE_NEW_ID" --image-out "$dir/good.bin" --report "$dir/good.json" ||
    { road_failed "the first simulator did not start"; return 1; }
  LINE_GOOD_SIM=$SIM_PID
  sim_start "$PORTS_DIR" "$SECOND_PORT_LINK_NAME" "$dir/bad.out" --id "$LINE_OLD_ID" \
    --wrong-crc-at 5 --image-out "$dir/bad.bin" --report "$dir/bad.json" ||
    { road_failed "the second simulator did not start"; return 1; }
  LINE_BAD_SIM=$SIM_PID
  SIM_PID=

  start_program "$dir" "$program" --line --port COM12 --port COM13 --log 'C:\line-road.log'
  wid=$(line_window_id 60) || { road_failed "no line window"; return 1; }
  sleep 8  # the first device a few seconds into its image, the second one failed
  shot "$wid" "$dir/1-writing.png"
  line_window_texts "$dir/texts-writing.txt" || { road_failed "no texts of the window"; return 1; }
  tile_text "$dir/texts-writing.txt" COM12 | grep -q 'ЗАПИСЬ [0-9]* % | .* | осталось [0-9]* с' ||
    { road_failed "COM12 is not shown writing with the time left"; return 1; }

  wait_for_line "$dir/good.out" '^PUSK$' 120 || { road_failed "the first device saw no PUSK"; return 1; }
  wait_for_records "$log" 2 60 || { road_failed "the log did not get two records"; return 1; }
  sleep 0.5  # the step after the last record
  shot "$wid" "$dir/2-verdicts.png"
  line_window_texts "$dir/texts.txt" || { road_failed "no texts of the window"; return 1; }
  local good bad
  good=$(tile_text "$dir/texts.txt" COM12)
  bad=$(tile_text "$dir/texts.txt" COM13)
  case "$good" in
    *"| ✓ ОБНОВЛЕНО | Готово: отключите устройство | Устройство A1: 8.4 → 8.5"*) ;;
    *) road_failed "COM12 does not show the update: $good"; return 1 ;;
  esac
  case "$bad" in
    *"| ✗ ОШИБКА | Ошибка записи: отключите устройство | Устройство A1: 8.4 | неверный ответ на блок 5") ;;
    *) road_failed "COM13 does not show the failure: $bad"; return 1 ;;
  esac
  grep -aq '^Static	Обновлено: 1    Ошибок: 1    Не наших: 0$' "$dir/texts.txt" ||
    { road_failed "the counts are not 1 updated, 1 failed"; return 1; }
  grep -aq "^Static	.*образ SHA-256 $(sha256sum "$image" | cut -c1-12)   ·   журнал: C:\\\\line-road.log$" \
    "$dir/texts.txt" || { road_failed "the edition, image or log is not named"; return 1; }

  # Nothing is being written: the window closes without asking.
  line_window_texts "$dir/texts-closing.txt" --close || { road_failed "no window to close"; return 1; }
  program_ended_well "$dir" || return 1

  SIM_PID=$LINE_GOOD_SIM sim_stop
  SIM_PID=$LINE_BAD_SIM sim_stop
  cp "$log" "$dir/line.log"
  # The updated device got exactly the image, then "PUSK", then only "VERS".
  cmp -s "$dir/good.bin" "$image" || { road_failed "the first device received another image"; return 1; }
  [ "$(report_field "$dir/good.json" pusk_seen)" = true ] ||
    { road_failed "the first device saw no PUSK"; return 1; }
  [ "$(report_field "$dir/good.json" bytes_after_image)" = 0 ] ||
    { road_failed "the first device got bytes after the image other than PUSK"; return 1; }
  [ "$(report_field "$dir/good.json" bytes_after_pusk)" = \
    "$(($(report_field "$dir/good.json" queries_after_pusk) * 4))" ] ||
    { road_failed "the first device got more than VERS after PUSK"; return 1; }
  # The failed one got blocks 0 to 5 and then no block: only the watch's rare questions, which
  # its bootloader takes as image data.
  local received
  received=$(report_field "$dir/bad.json" bytes_received)
  [ "$(report_field "$dir/bad.json" blocks_received)" = 6 ] ||
    { road_failed "the failed device got blocks after block 5"; return 1; }
  [ "$(report_field "$dir/bad.json" pusk_seen)" = false ] ||
    { road_failed "the failed device got PUSK"; return 1; }
  [ $(((received - 6 * 256) % 4)) = 0 ] && [ "$received" -lt $((7 * 256)) ] ||
    { road_failed "the failed device got $received bytes, more than its blocks and VERS"; return 1; }
  # The log: one record per device, on its port.
  [ "$(wc -l <"$dir/line.log")" = 2 ] || { road_failed "the log holds other than two records"; return 1; }
  grep -q '"port":"COM12".*"outcome":"updated"' "$dir/line.log" ||
    { road_failed "no update of COM12 in the log"; return 1; }
  grep -q '"port":"COM13".*"outcome":"transfer-failed"' "$dir/line.log" ||
    { road_failed "no failure of COM13 in the log"; return 1; }
}

# Usage: line_window_road EDITION_EXE IMAGE_FILE WORK_DIR
line_window_road() {
  local dir=$3 rc=0
  rm -rf "$dir" "$WINEPREFIX/drive_c/line-road.log"
  mkdir -p "$dir"
  LINE_GOOD_SIM= LINE_BAD_SIM=
  line_window_road_run "$@" || rc=1
  SIM_PID=$LINE_GOOD_SIM sim_stop
  SIM_PID=$LINE_BAD_SIM sim_stop
  SIM_PID=
  return $rc
}

# Closing the line window while a device is being written: the window asks first; "Yes" ends
# the transfer as Ctrl+C ends the watch (one interrupted record), and the program with 0. The
# device got whole blocks up to the one in flight, no "PUSK", nothing after the interruption.
# Usage: line_window_close_road EDITION_EXE WORK_DIR
line_window_close_road_run() {
  local program=$1 dir=$2 wid waited=0
  local log=$WINEPREFIX/drive_c/line-close.log
  sim_start "$PORTS_DIR" "$PORT_LINK_NAME" "$dir/sim.out" --paced --id "$LINE_OLD_ID" \
    --image-out "$dir/received.bin" --report "$dir/report.json" ||
    { road_failed "the simulator did not start"; return 1; }
  start_program "$dir" "$program" --line --port COM12 --log 'C:\line-close.log'
  wid=$(line_window_id 60) || { road_failed "no line window"; return 1; }
  until line_window_texts "$dir/texts-writing.txt" &&
    tile_text "$dir/texts-writing.txt" COM12 | grep -q '| ЗАПИСЬ [0-9]* %'; do
    [ $waited -lt 60 ] || { road_failed "COM12 is never shown writing"; return 1; }
    sleep 1
    waited=$((waited + 1))
  done
  sleep 2
  line_window_texts "$dir/texts-close.txt" --close || { road_failed "no window to close"; return 1; }
  waited=0
  until wine_run 60 "$dir/question.txt" "$WINDOW_TEXTS" '#32770' &&
    grep -aq 'Идёт запись ПО в устройство' "$dir/question.txt"; do
    [ $waited -lt 20 ] || { road_failed "no question before closing"; return 1; }
    sleep 0.5
    waited=$((waited + 1))
  done
  import -window root "$dir/1-close-question.png" 2>/dev/null || true
  [ "$(cat "$dir/exit-code" 2>/dev/null)" = "" ] ||
    { road_failed "the program ended before the answer"; return 1; }
  wine_run 60 "$dir/answer.txt" "$WINDOW_TEXTS" '#32770' --answer 6 ||
    { road_failed "the question could not be answered"; return 1; }
  program_ended_well "$dir" || return 1
  sim_stop
  cp "$log" "$dir/line.log"
  [ "$(wc -l <"$dir/line.log")" = 1 ] && grep -q '"outcome":"interrupted"' "$dir/line.log" ||
    { road_failed "the log does not hold the one interrupted run"; return 1; }
  local blocks queries received acknowledged
  blocks=$(report_field "$dir/report.json" blocks_received)
  queries=$(report_field "$dir/report.json" queries)
  received=$(report_field "$dir/report.json" bytes_received)
  acknowledged=$(sed -n 's/.*"blocks_acknowledged":\([0-9]*\).*/\1/p' "$dir/line.log")
  [ "$(report_field "$dir/report.json" pusk_seen)" = false ] ||
    { road_failed "the device got PUSK"; return 1; }
  [ "$blocks" -lt 508 ] && [ "$blocks" -ge "${acknowledged:-0}" ] &&
    [ "$blocks" -le $((${acknowledged:-0} + 1)) ] ||
    { road_failed "the device got $blocks blocks, $acknowledged acknowledged"; return 1; }
  # (The simulator counts the bytes of its blocks; its questions are counted apart.)
  [ "$received" = $((blocks * 256)) ] && [ "$queries" -ge 1 ] ||
    { road_failed "the device got $received bytes: not whole blocks alone"; return 1; }
}

line_window_close_road() {
  local dir=$2 rc=0
  rm -rf "$dir" "$WINEPREFIX/drive_c/line-close.log"
  mkdir -p "$dir"
  line_window_close_road_run "$@" || rc=1
  sim_stop
  return $rc
}

# The sound of each verdict, counted by line_window_sound_tests.exe against the simulator.
# Usage: line_sound_case TESTS_EXE DIR FAULT_BLOCK [device-sim options...]; the device's report
# in DIR/report.json.
line_sound_case() {
  local tests=$1 dir=$2 block=$3 rc=0
  shift 3
  rm -rf "$dir"
  mkdir -p "$dir"
  sim_start "$PORTS_DIR" "$PORT_LINK_NAME" "$dir/sim.out" --report "$dir/report.json" \
    --image-out "$dir/received.bin" "$@" || { road_failed "the simulator did not start"; return 1; }
  UPDATER_TEST_PORT=COM12 UPDATER_TEST_FAULT_BLOCK=$block \
    wine_run 400 "$dir/test.log" "$tests" || rc=$?
  sim_stop
  [ $rc = 0 ] || { road_failed "exit code $rc"; return 1; }
}

# The size of the dark words in a rectangle (FILE X Y WIDTH HEIGHT) of a screenshot, as
# "WIDTHxHEIGHT": the box around every pixel darker than half grey.
dark_words_size() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -threshold 50% -negate \
    -trim -format '%wx%h' info: 2>/dev/null
}

# The line window at the screen scaling Wine is given (LogPixels): the window's own DPI tests
# run at it, then the edition's line window shows a device that fails at block 5 (COM12) beside
# three ports with none, and is photographed into WORK_DIR/line-DPI.png. Its client area goes
# to LINE_DPI_CLIENT and the size of the counts' words in it to LINE_DPI_COUNTS
# ("WIDTHxHEIGHT"). The device is judged as in the road above: blocks 0 to 5, then no block.
# Usage: line_dpi_road EDITION_EXE DPI WORK_DIR
line_dpi_road() {
  local program=$1 dpi=$2 dir=$3/$2 shots=$3 wid width height waited=0
  mkdir -p "$dir"
  wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f ||
    { road_failed "LogPixels not set"; return 1; }
  # Each process reads the DPI when it starts; the server is begun anew so that nothing of the
  # last DPI stays.
  wine_start_server "$dir/wineserver.log"
  UPDATER_TEST_DPI=$dpi wine_run 120 "$dir/unit.log" "$bin/windows_unit_tests.exe" \
    --gtest_filter='LineWindowDpi.*' ||
    { road_failed "the line window's DPI tests failed at $dpi DPI ($dpi/unit.log)"; return 1; }
  sim_start "$PORTS_DIR" "$PORT_LINK_NAME" "$dir/sim.out" --id "$LINE_OLD_ID" --wrong-crc-at 5 \
    --image-out "$dir/received.bin" --report "$dir/report.json" ||
    { road_failed "the simulator did not start"; return 1; }
  start_program "$dir" "$program" --line --port COM12 --port COM13 --port COM200 --port COM201
  wid=$(line_window_id 60) || { road_failed "no line window at $dpi DPI"; return 1; }
  until line_window_texts "$dir/texts.txt" &&
    tile_text "$dir/texts.txt" COM12 | grep -q '| ✗ ОШИБКА |'; do
    [ $waited -lt 60 ] || { road_failed "COM12 never shows its failure at $dpi DPI"; return 1; }
    sleep 0.5
    waited=$((waited + 1))
  done
  sleep 0.5  # drawn
  shot "$wid" "$shots/line-$dpi.png"
  LINE_DPI_CLIENT=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p')
  width=${LINE_DPI_CLIENT%x*}
  height=${LINE_DPI_CLIENT#*x}
  # The counts at the top left, above the edition's line (at 48 of 50 pixels at 96 DPI) and
  # left of the sound switch (three quarters across).
  LINE_DPI_COUNTS=$(dark_words_size "$shots/line-$dpi.png" 0 0 $((width * 3 / 4)) $((48 * dpi / 96)))
  # Nothing is being written: the window closes without asking.
  line_window_texts "$dir/texts-closing.txt" --close || { road_failed "no window to close"; return 1; }
  program_ended_well "$dir" || return 1
  sim_stop
  local received
  received=$(report_field "$dir/report.json" bytes_received)
  [ "$(report_field "$dir/report.json" blocks_received)" = 6 ] ||
    { road_failed "the failed device got blocks after block 5 at $dpi DPI"; return 1; }
  [ "$(report_field "$dir/report.json" pusk_seen)" = false ] ||
    { road_failed "the failed device got PUSK at $dpi DPI"; return 1; }
  [ $(((received - 6 * 256) % 4)) = 0 ] && [ "$received" -lt $((7 * 256)) ] ||
    { road_failed "the failed device got $received bytes at $dpi DPI"; return 1; }
  [ -n "$width" ] && [ -n "$height" ] ||
    { road_failed "no size of the window at $dpi DPI"; return 1; }
}

# True when A (WIDTHxHEIGHT) is at least TENTHS/10 times B on both sides.
grown_by() {
  local a=$1 b=$2 tenths=$3
  [ $((${a%x*} * 10)) -ge $((${b%x*} * tenths)) ] && [ $((${a#*x} * 10)) -ge $((${b#*x} * tenths)) ]
}

# The line window at 96, 144 and 192 DPI (100, 150 and 200 % scaling), on a screen of its own
# that takes the whole frame at 200 %: its client area is the design's scaled, 1.5 and 2 times
# as large (rounded as the window rounds), and the counts' words in the screenshots grow with
# it, at least 1.4 and 1.9 times; no word is cut off (the DPI tests, at each DPI). The display
# is made 1024x768 again and the prefix left at 96 DPI; the server is stopped.
# Usage: line_dpi_roads EDITION_EXE WORK_DIR
line_dpi_roads() {
  local program=$1 dir=$2 rc=0 dpi sizes=() counts=()
  rm -rf "$dir"
  mkdir -p "$dir"
  wine_stop_server
  xvfb_stop
  if xvfb_start "$dir/xvfb.log" 2048x1536; then
    for dpi in 96 144 192; do
      if line_dpi_road "$program" "$dpi" "$dir"; then
        sizes+=("$LINE_DPI_CLIENT")
        counts+=("$LINE_DPI_COUNTS")
      else
        rc=1
        break
      fi
    done
  else
    road_failed "no 2048x1536 display"
    rc=1
  fi
  sim_stop
  wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f || rc=1
  wine_stop_server
  xvfb_stop
  xvfb_start "$dir/xvfb-after.log" || rc=1
  [ $rc = 0 ] || return 1
  echo "client ${sizes[*]}; counts ${counts[*]} (96, 144, 192 DPI)" >"$dir/sizes.txt"
  local w=${sizes[0]%x*} h=${sizes[0]#*x}
  local want144="$(((w * 3 + 1) / 2))x$(((h * 3 + 1) / 2))" want192="$((w * 2))x$((h * 2))"
  [ "${sizes[1]}" = "$want144" ] && [ "${sizes[2]}" = "$want192" ] ||
    { road_failed "the client area is ${sizes[*]} at 96, 144, 192 DPI, not ${sizes[0]} $want144 $want192"; return 1; }
  grown_by "${counts[1]}" "${counts[0]}" 14 && grown_by "${counts[2]}" "${counts[0]}" 19 ||
    { road_failed "the counts' words are ${counts[*]} at 96, 144, 192 DPI"; return 1; }
}
