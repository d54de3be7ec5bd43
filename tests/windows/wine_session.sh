# Sourced by scripts/test-windows: one Wine prefix in the build tree that behaves like a
# Russian Windows desktop (code page 1251, "MS Sans Serif", classic controls), with COM
# ports backed by device-sim's pseudo-terminal, and helpers to run programs in it.
#
# After wine_session_init STATE PRELOAD: WINE, WINESERVER, WINEPREFIX are set.

wine_session_init() {
  WINE_STATE=$1
  WINE_PRELOAD=$2
  mkdir -p "$WINE_STATE/logs"
  : >"$WINE_STATE/logs/reg.log"
  export WINEPREFIX=$WINE_STATE/prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  WINE=$(command -v wine64 || true)
  [ -n "$WINE" ] || WINE=/usr/lib/wine/wine64
  WINESERVER=$(command -v wineserver || true)
  [ -n "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
  # The locale of the desktops the updater is made for: Wine takes it from here, even where
  # the Linux side has no such locale.
  WINE_LOCALE=ru_RU.UTF-8
  # Wine reads the arguments it is given and the Linux file names in the Linux side's
  # character set, which is ASCII where that locale is missing: Cyrillic arguments and folders
  # need the locale itself. Where the system lacks it, it is made for the prefix alone.
  WINE_LOCPATH=
  if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
    WINE_LOCPATH=$WINE_STATE/locale
    if [ ! -d "$WINE_LOCPATH/$WINE_LOCALE" ]; then
      mkdir -p "$WINE_LOCPATH"
      localedef -i ru_RU -f UTF-8 "$WINE_LOCPATH/$WINE_LOCALE" 2>/dev/null ||
        [ -d "$WINE_LOCPATH/$WINE_LOCALE" ] || echo "no $WINE_LOCALE locale for Wine" >&2
    fi
  fi
}

# Runs a Windows program with a deadline; its output goes to LOG, its exit code is returned.
# Usage: wine_run SECONDS LOG program.exe [arguments...]
wine_run() {
  local seconds=$1 log=$2
  shift 2
  timeout --kill-after=10 "$seconds" env LC_ALL="$WINE_LOCALE" ${WINE_LOCPATH:+LOCPATH="$WINE_LOCPATH"} \
    LD_PRELOAD="$WINE_PRELOAD" "$WINE" "$@" >"$log" 2>&1
}

wine_stop_server() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  # -k returns before the server has gone; wait for it, but not for ever.
  timeout 20 "$WINESERVER" -w >/dev/null 2>&1 || true
}

# Lets the server finish on its own, so that it writes the registry out whole.
wine_settle_server() {
  timeout 120 "$WINESERVER" -w >/dev/null 2>&1 || wine_stop_server
}

# A server that stays up between the programs, with the pseudo-terminal shim, its standard
# error (where it reports on closed pseudo-terminals) in LOG, and Wine's own services already
# started with their output away from the caller's.
wine_start_server() {
  local log=$1
  wine_stop_server
  LD_PRELOAD="$WINE_PRELOAD" "$WINESERVER" -p 2>"$log" >/dev/null </dev/null &
  wine_run 120 "$WINE_STATE/logs/wine-start.log" wineboot
}

# Runs Wine's reg; every call, its output and its exit code are kept in logs/reg.log, so a
# failed change to the prefix can be told from the log after the run.
wine_reg() {
  local rc=0 out=$WINE_STATE/logs/reg-call.log
  wine_run 60 "$out" reg "$@" || rc=$?
  {
    printf 'reg %s -> %s\n' "$*" "$rc"
    iconv -f CP866 -t UTF-8 "$out" 2>/dev/null || cat "$out"
  } >>"$WINE_STATE/logs/reg.log"
  return "$rc"
}

# Imports a registry file written in UTF-16, as Windows writes them, so Cyrillic names go in
# whole whatever the locale: one process for many keys. It is tried a second time: a single
# failed reg call, with nothing to say why, once cost a whole run; reg.log now keeps the why.
wine_reg_import() {
  local file=$1
  wine_reg import "Z:${file//\//\\}" && return 0
  sleep 1
  wine_reg import "Z:${file//\//\\}"
}

# Creates the prefix once; a prefix made for other ports or by another version of this
# setup is made anew. COM1 and COM12 both name the simulator's link PORT_LINK: COM1 comes
# first in SERIALCOMM, COM12 has two digits. COM13 names SECOND_LINK, where a second simulator
# plays the other device of a production line.
wine_prepare_prefix() {
  local port_link=$1 second_link=$2
  local stamp="updater wine prefix 2: $port_link $second_link"
  if [ -f "$WINEPREFIX/.updater-prefix" ] && [ "$(cat "$WINEPREFIX/.updater-prefix")" = "$stamp" ]; then
    return 0
  fi
  wine_stop_server
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINE_STATE/logs"
  wine_run 300 "$WINE_STATE/logs/wineboot.log" wineboot --init || return 1
  wine_settle_server
  # Wine's own bitmap fonts, "MS Sans Serif" among them, as a Windows installation has them.
  cp /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
  # A program without a manifest gets the classic controls on Windows; Wine would theme
  # them (and then ignore a progress bar's colours).
  wine_reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /d 0 /f ||
    return 1
  wine_reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v DllName /f || true
  wine_reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$port_link" /f || return 1
  wine_reg add 'HKLM\Software\Wine\Ports' /v COM12 /d "$port_link" /f || return 1
  wine_reg add 'HKLM\Software\Wine\Ports' /v COM13 /d "$second_link" /f || return 1
  wine_settle_server
  echo "$stamp" >"$WINEPREFIX/.updater-prefix"
}
