#!/usr/bin/env bash
# The real program in a real X server maps what printing and idleness need only when they are
# first used: a window that never prints and is asked about no idleness maps neither the print
# server's library nor the screen saver extension's nor Wayland's; asked about idleness on X11,
# the screen saver extension's alone; after a print (through a print server of the test's own,
# where the test runs as root), the print server's library too.
#   e2e_lazylibs.sh TAVRINO
. "$(dirname "$0")/e2e-lib.sh"
BIN=$1
e2e_start_x
cd "$WORK"

# "name=yes|no ..." for each library, as the program's maps show it now.
mapped() {
  local maps=/proc/$APP/maps out="" lib
  grep -q 'libQt6Widgets' "$maps" || fail "cannot read the program's maps"
  for lib in libcups libXss libwayland-client; do
    if grep -q "/$lib\.so" "$maps"; then out+="$lib=yes "; else out+="$lib=no "; fi
  done
  echo "${out% }"
}
expect_mapped() {
  local now
  now=$(mapped)
  echo "$1: $now"
  [ "$now" = "$2" ] || fail "$1: mapped $now, expected $2"
}
end_app() {
  kill "$APP"
  wait "$APP" || true
  APP=""
}

e2e_launch "$BIN"
sleep 1 # idle for a moment, as a window that is only looked at
expect_mapped "at start" "libcups=no libXss=no libwayland-client=no"
end_app

e2e_launch "$BIN" --away-after=5
expect_mapped "asked about idleness" "libcups=no libXss=yes libwayland-client=no"
end_app

if [ "$(id -u)" -ne 0 ]; then
  echo "PASS (the print's part skipped: the private print server needs root)"
  exit 0
fi
. "$(dirname "$0")/../print/privatecups.sh"
trap 'status=$?; private_cups_stop; set +e; (exit $status); e2e_cleanup' EXIT
private_cups_start "$WORK" || fail "no private print server"
log="$WORK/short.job"
printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' "$log" >"$log"
e2e_launch "$BIN" "$log"
e2e_menu_print
dialog=$(e2e_window Print)
xdotool windowfocus --sync "$dialog"
xdotool key Return
e2e_gone Print
for _ in $(seq 200); do [ -n "$(ls -A "$CUPS_PDF_DIR")" ] && break; sleep 0.05; done
[ -n "$(ls -A "$CUPS_PDF_DIR")" ] || fail "the print wrote no PDF"
expect_mapped "after a print" "libcups=yes libXss=no libwayland-client=no"
end_app
echo "PASS"
