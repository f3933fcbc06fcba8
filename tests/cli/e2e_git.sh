#!/usr/bin/env bash
# A job log kept in git: two clones each add a session, and git merges them through
# tavrino-cli's merge driver with no conflict and every session once; where one side edited an
# old line, the driver leaves the merge to a person and git reports the conflict.
#   e2e_git.sh TAVRINO_CLI
set -euo pipefail
cli=$1
command -v git >/dev/null || { echo "SKIP: git is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1 TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$HOME"
git config --global user.name Ana
git config --global user.email ana@example.org
git config --global init.defaultBranch main
git config --global pull.rebase false
fail() { echo "FAIL: $*"; exit 1; }
sessions() { grep -c '^Start Time: ' "$1"; }

git init -q --bare "$work/origin.git"
git clone -q "$work/origin.git" "$work/laptop" 2>/dev/null
cd "$work/laptop"
printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/jobs/harbor.job\r\n\r\n' > harbor.job
"$cli" add harbor.job --start "2024-03-04 09:00" --stop "2024-03-04 10:30" >/dev/null
echo '*.job merge=tavrino' > .gitattributes
git add harbor.job .gitattributes
git commit -qm "harbor: the first session"
git push -q origin main 2>/dev/null
git clone -q "$work/origin.git" "$work/desktop"
for clone in laptop desktop; do
  git -C "$work/$clone" config merge.tavrino.driver "$cli merge-driver %O %A %B"
done

# A session on each machine; the desktop's reaches the origin first.
cd "$work/desktop"
"$cli" add harbor.job --start "2024-03-05 09:00" --stop "2024-03-05 11:00" >/dev/null
git commit -qam "harbor: a session at the desktop"
git push -q origin main 2>/dev/null
cd "$work/laptop"
"$cli" add harbor.job --start "2024-03-06 13:00" --stop "2024-03-06 13:45" >/dev/null
git commit -qam "harbor: a session on the laptop"
# Without the driver (a clone where it is not set up), git's own merge of two appends is a
# conflict.
cp -a "$work/laptop" "$work/plain"
git -C "$work/plain" config --unset merge.tavrino.driver
if git -C "$work/plain" pull -q --no-edit origin main >/dev/null 2>&1; then
  fail "git merged two appended sessions without the driver; the test shows nothing"
fi
git pull -q --no-edit origin main >"$work/pull.out" 2>&1 || { cat "$work/pull.out"; fail "the merge with the driver failed"; }
[ "$(sessions harbor.job)" = 3 ] || fail "$(sessions harbor.job) sessions after the merge, not 3"
"$cli" check harbor.job >"$work/check.out" || { cat "$work/check.out"; fail "check after the merge"; }
grep -q '^                    Total job time:        4 hours,    15 minutes' harbor.job ||
  fail "the total is not chained on: $(tail -c 60 harbor.job)"
grep -q '^<<<<<<<' harbor.job && fail "conflict markers in the log"
git push -q origin main 2>/dev/null

# The desktop takes the merge as it is (a fast-forward), then edits an old line and adds a
# session, while the laptop adds one: the driver refuses and git reports the conflict.
cd "$work/desktop"
git pull -q --no-edit origin main
sed -i 's/Time paused: 00:00:00/Time paused: 00:05:00/' harbor.job # every block's, by hand
"$cli" add harbor.job --start "2024-03-07 09:00" --stop "2024-03-07 10:00" >/dev/null
git commit -qam "harbor: paused times corrected, a session"
git push -q origin main 2>/dev/null
cd "$work/laptop"
"$cli" add harbor.job --start "2024-03-08 09:00" --stop "2024-03-08 10:00" >/dev/null
git commit -qam "harbor: another session on the laptop"
cp harbor.job "$work/ours.job"
if git pull -q --no-edit origin main >"$work/pull2.out" 2>&1; then
  fail "a merge over an edited line went through"
fi
git diff --name-only --diff-filter=U | grep -qx harbor.job || fail "git reports no conflict in harbor.job"
grep -q 'the merge is left to you' "$work/pull2.out" || { cat "$work/pull2.out"; fail "the driver said nothing"; }
cmp -s harbor.job "$work/ours.job" || fail "the log in conflict is not ours as it was"
echo "PASS"
