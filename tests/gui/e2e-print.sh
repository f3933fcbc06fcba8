# The window's print tests: the real program in a real X server, printing to a print server of
# the test's own. Sourced after e2e-lib.sh; ends the test as skipped without root.
#   e2e_print_start    X with its bus and the print server, in $WORK, both stopped at the end
#   e2e_long_log       $WORK/long.job, a log that takes seconds to draw, and its copy
#                      $WORK/long.before; sets LOG
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root: the private print server and its PDF backend run as root"
  exit 77
fi
. "$(dirname "${BASH_SOURCE[0]}")/../print/privatecups.sh"

e2e_print_start() {
  e2e_start_x
  cd "$WORK" || fail "no work folder"
  # The long log is large, and no help in finding a fault.
  trap 'status=$?; private_cups_stop; rm -f "$WORK/long.job" "$WORK/long.before"; set +e;
    (exit $status); e2e_cleanup' EXIT
  private_cups_start "$WORK" || fail "no private print server"
}

e2e_long_log() {
  LOG="$WORK/long.job"
  { printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' "$LOG"
    seq 1 1000000 | sed 's/.*/Start Time: March 4, 2024 -- 09:12:05 AM, line &\r/'
    printf '                    Total job time:        3 hours,     5 minutes\r\n'; } >"$LOG"
  cp "$LOG" "$WORK/long.before"
}
