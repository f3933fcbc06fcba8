#!/usr/bin/env bash
# with-locale.sh LOCALE COMMAND...: runs COMMAND with LANG and LC_ALL set to LOCALE, making
# the locale first when the system lacks it (that needs root; without it the test is skipped).
set -euo pipefail
wanted=$1
shift
normal=$(printf '%s' "$wanted" | sed 's/\.UTF-8$/.utf8/I')
if ! locale -a 2>/dev/null | grep -qixF "$normal"; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the locale $wanted is missing, and only root may make it (localedef)"
    exit 77
  fi
  if ! localedef -i "${wanted%%.*}" -f UTF-8 "$wanted"; then
    echo "SKIP: localedef could not make $wanted (is the locales package installed?)"
    exit 77
  fi
fi
export LANG=$wanted LC_ALL=$wanted
exec "$@"
