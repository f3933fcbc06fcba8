# A print server of the caller's own, for shell scripts: a cupsd on a Unix socket under $1 with
# one PDF queue, the default, whose files land in $1/pdf. It touches no system printer and opens
# no port. Needs root (cupsd and the PDF backend run as root) and cups-daemon, cups-client,
# printer-driver-cups-pdf. Sourced; sets CUPS_SERVER, CUPS_QUEUE and CUPS_PDF_DIR.
#   private_cups_start DIR    starts it; fails with what went wrong
#   private_cups_stop         stops it and removes the queue's backend settings

private_cups_start() {
  local r=$1/cups
  command -v cupsd >/dev/null || PATH=$PATH:/usr/sbin
  [ -x /usr/lib/cups/backend/cups-pdf ] || { echo "the cups-pdf backend is not installed" >&2; return 1; }
  CUPS_QUEUE="TavrinoPrivate$$"
  CUPS_PDF_DIR=$1/pdf
  mkdir -p "$r/etc" "$r/run" "$r/spool/tmp" "$r/cache" "$r/log" "$CUPS_PDF_DIR"
  # The filters run as lp: the folders must be open to it.
  chmod 755 "$1" "$r" "$r/run" "$r/spool" "$r/cache" "$r/log"
  chmod 1777 "$r/spool/tmp" "$CUPS_PDF_DIR"
  cat >"$r/etc/cupsd.conf" <<CONF
LogLevel warn
Listen $r/run/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
  cat >"$r/etc/cups-files.conf" <<CONF
ServerRoot $r/etc
RequestRoot $r/spool
TempDir $r/spool/tmp
CacheDir $r/cache
StateDir $r/run
ErrorLog $r/log/error_log
AccessLog $r/log/access_log
PageLog $r/log/page_log
SystemGroup root
CONF
  PRIVATE_CUPS_BACKEND_CONF="/etc/cups/cups-pdf-$CUPS_QUEUE.conf"
  echo "Out $CUPS_PDF_DIR" >"$PRIVATE_CUPS_BACKEND_CONF"
  cupsd -f -c "$r/etc/cupsd.conf" -s "$r/etc/cups-files.conf" </dev/null >"$r/log/out" 2>&1 &
  PRIVATE_CUPS_PID=$!
  export CUPS_SERVER="$r/run/cups.sock"
  unset PRINTER LPDEST
  for _ in $(seq 200); do lpstat -r 2>/dev/null | grep -q 'is running' && break; sleep 0.05; done
  lpstat -r 2>/dev/null | grep -q 'is running' ||
    { echo "the print server did not start: $(cat "$r/log/out")" >&2; return 1; }
  lpadmin -p "$CUPS_QUEUE" -E -v "cups-pdf:/$CUPS_QUEUE" -P /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd \
    -o pdftops-renderer-default=pdftocairo 2>/dev/null &&
    lpadmin -d "$CUPS_QUEUE" || { echo "lpadmin cannot add the PDF queue" >&2; return 1; }
}

private_cups_stop() {
  [ -n "${PRIVATE_CUPS_PID:-}" ] && kill "$PRIVATE_CUPS_PID" 2>/dev/null &&
    { wait "$PRIVATE_CUPS_PID" 2>/dev/null || true; }
  PRIVATE_CUPS_PID=""
  [ -n "${PRIVATE_CUPS_BACKEND_CONF:-}" ] && rm -f "$PRIVATE_CUPS_BACKEND_CONF"
  return 0
}

# True while a job is queued or printing; the jobs done, one id a line.
private_cups_pending() { [ -n "$(lpstat -o 2>/dev/null)" ]; }
private_cups_done() { lpstat -W completed -o 2>/dev/null; }
