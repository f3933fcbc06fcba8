#!/usr/bin/env bash
# The bash completion of tavrino-cli: its commands, each command's options, the values of
# --by and --format (also after "--by=", however bash breaks the words), and job logs and
# folders for the paths, a name with spaces as one word however it is typed.
#   tst_completion.sh COMPLETION_FILE
set -euo pipefail
# shellcheck disable=SC1090
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/jobs" "$work/my jobs"
touch "$work/harbor.job" "$work/notes.txt" "$work/Harbor Street remodel.job"
cd "$work"
failures=0
expect() { # expect "WANTED|WANTED..." WORD...: completes the last word
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tavrino_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' '|' | sed 's/|$//')
  if [ "$got" = "$wanted" ]; then
    echo "PASS: ${COMP_WORDS[*]} -> $got"
  else
    echo "FAIL: ${COMP_WORDS[*]} -> '$got', wanted '$wanted'"
    failures=$((failures + 1))
  fi
}
expect "--help|--version|add|check|discarded|fix|merge|merge-driver|pause|remove|report|restart|start|status|stop" tavrino-cli ""
expect "remove|report|restart" tavrino-cli re
expect "report" tavrino-cli rep
expect "waybar" tavrino-cli status --format w
expect "--follow|--format|--help" tavrino-cli status --
expect "" tavrino-cli status ""
expect "--help|--job" tavrino-cli pause --
expect "Harbor Street remodel.job|harbor.job|jobs|my jobs" tavrino-cli stop --job ""
expect "--by|--format|--from|--help|--to" tavrino-cli report --
expect "week" tavrino-cli report --by w
expect "csv" tavrino-cli report --by day --format c
expect "html" tavrino-cli report --format h
expect "--allow-future|--discarded|--help|--paused|--start|--stop" tavrino-cli add harbor.job --
expect "--dry-run|--help|--trust-sessions" tavrino-cli fix harbor.job --
expect "last-month|last-week" tavrino-cli report --from la
expect "" tavrino-cli remove harbor.job --session ""
expect "Harbor Street remodel.job|harbor.job|jobs|my jobs" tavrino-cli check ""
expect "--allow-overlap|--force|--help" tavrino-cli merge harbor.job --
expect "merge|merge-driver" tavrino-cli mer
expect "" tavrino-cli add harbor.job --start ""
# A name with spaces, as typed plainly, escaped or quoted.
expect "Harbor Street remodel.job" tavrino-cli check Har
expect "Harbor Street remodel.job" tavrino-cli report 'Harbor\ St'
expect "Harbor Street remodel.job" tavrino-cli add '"Harbor Str'
expect "my jobs" tavrino-cli report my
# Values after "=": bash breaks "--by=w" into "--by" "=" "w" by default, or keeps it whole.
expect "day|job|month|session|week" tavrino-cli report --by =
expect "week" tavrino-cli report --by = w
expect "csv" tavrino-cli report --by = day --format = c
expect "--format=csv" tavrino-cli report --format=c
expect "--by=day|--by=job|--by=month|--by=session|--by=week" tavrino-cli report --by=
expect "" tavrino-cli add harbor.job --start = ""
[ "$failures" -eq 0 ]
