#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks it as a desktop would see it, then
# builds the .deb and checks what it holds and what lintian says of it.
#   tst_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
app=org.tavrino.Tavrino

for tool in cmake cpack desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps lintian \
  update-mime-database gio readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps.sh test installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

echo "== cmake --install into $work/prefix"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || {
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
prefix=$work/prefix
desktop=$prefix/share/applications/$app.desktop
metainfo=$prefix/share/metainfo/$app.metainfo.xml
sizes=(16 22 24 32 48 64 128 256)
mime=$prefix/share/mime/packages/$app.xml
installed=(bin/tavrino share/applications/$app.desktop share/metainfo/$app.metainfo.xml
  share/icons/hicolor/scalable/apps/$app.svg share/doc/tavrino/copyright
  share/doc/tavrino/changelog.gz share/man/man1/tavrino.1.gz share/mime/packages/$app.xml)
for size in "${sizes[@]}"; do installed+=("share/icons/hicolor/${size}x$size/apps/$app.png"); done
installed+=(bin/tavrino-cli share/man/man1/tavrino-cli.1.gz
  share/bash-completion/completions/tavrino-cli share/dbus-1/interfaces/$app.Session.xml)

for file in "${installed[@]}"; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/tavrino" ] || fail "bin/tavrino is not executable"
# tavrino-cli works without a display: it loads none of Qt's libraries.
if readelf -d "$prefix/bin/tavrino-cli" | grep -E 'NEEDED.*libQt6'; then
  fail "bin/tavrino-cli links a Qt library"
fi
# The spreadsheet's zip library and the session bus's are opened when a command needs them, so
# that a report or a check maps neither, nor what they pull in.
if readelf -d "$prefix/bin/tavrino-cli" | grep -E 'NEEDED.*(libzip|libdbus)'; then
  fail "bin/tavrino-cli links libzip or libdbus, which it opens when needed"
fi
"$prefix/bin/tavrino-cli" --version | grep -q "^tavrino-cli " || fail "tavrino-cli --version"

if desktop-file-validate "$desktop" >"$work/dfv.log" 2>&1 && ! grep -q . "$work/dfv.log"; then
  pass "desktop-file-validate"
else
  cat "$work/dfv.log"; fail "desktop-file-validate"
fi
if appstreamcli validate --no-net "$metainfo" >"$work/as.log" 2>&1; then
  pass "appstreamcli validate"
else
  cat "$work/as.log"; fail "appstreamcli validate"
fi

# The names that tie the three together: the entry starts the installed binary and shows the
# installed icon, and the metainfo launches the installed entry.
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_line=$(entry Exec)
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed binary"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$(entry Icon).svg" ] ||
  fail "Icon=$(entry Icon) is not an installed icon"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app.desktop"
grep -q '<release version="[0-9]' "$metainfo" || fail "the metainfo has no release version"

# A job log opens with the program: the entry takes the file and names the type that the
# installed MIME definition declares, and the metainfo says it provides that type.
job_type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime")
[ -n "$job_type" ] || fail "the MIME definition declares no type"
[ "$exec_line" = "tavrino %f" ] || fail "Exec=$exec_line does not take the file (%f)"
[ "$(entry MimeType)" = "$job_type;" ] || fail "MimeType=$(entry MimeType), not $job_type;"
grep -q "<mediatype>$job_type</mediatype>" "$metainfo" ||
  fail "the metainfo does not provide $job_type"

# What a desktop decides with the definition installed, content sniffing included: a log
# under another name without a pattern of its own, and no other program's .job file.
xdg=$work/xdg
mkdir -p "$xdg/mime/packages" "$work/files"
cp "$mime" "$xdg/mime/packages/"
update-mime-database "$xdg/mime" >"$work/mime.log" 2>&1 || {
  cat "$work/mime.log"; fail "update-mime-database"; }
printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/home/ana/Harbor Street.job\r\n\r\n' \
  >"$work/files/Harbor Street.job"
printf '\r\nStart Time: March 4, 2024 -- 09:12:05 AM\r\n' >>"$work/files/Harbor Street.job"
cp "$work/files/Harbor Street.job" "$work/files/Harbor Street log"
printf '[Job]\nCommand=rsync -a /home /backup\nSchedule=daily\n' >"$work/files/backup.job"
printf '\x01\x00\x46\x00\x00\x00binary job of another program' >"$work/files/task.job"
printf 'WORK LOG FOR PROJECT DEFINED BY FILE\r\n' >"$work/files/unindented.job"
# A known extension decides first: a log renamed so is plain text to a desktop.
cp "$work/files/Harbor Street.job" "$work/files/log.txt"
content_type() {
  XDG_DATA_HOME=$xdg XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}
for file in "Harbor Street.job" "Harbor Street log" backup.job task.job unindented.job log.txt; do
  seen=$(content_type "$work/files/$file")
  echo "gio: $file: $seen"
  case $file in
    "Harbor Street.job" | "Harbor Street log")
      [ "$seen" = "$job_type" ] || fail "$file is $seen, not $job_type" ;;
    log.txt) [ "$seen" = text/plain ] || fail "$file is $seen, not text/plain" ;;
    *) [ -n "$seen" ] && [ "$seen" != "$job_type" ] || fail "$file is taken for a job log" ;;
  esac
done

for size in "${sizes[@]}"; do
  png=$prefix/share/icons/hicolor/${size}x$size/apps/$app.png
  [ -f "$png" ] || continue
  # A PNG: its signature, then the IHDR with the width and height as 32-bit big-endian.
  read -r -a bytes < <(head -c 24 "$png" | od -An -tu1 -w24 -v)
  width=$(( (bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19] ))
  height=$(( (bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23] ))
  [ "${bytes[1]}${bytes[2]}${bytes[3]}" = 807871 ] && [ "$width" = "$size" ] &&
    [ "$height" = "$size" ] || fail "${size}x$size/apps/$app.png is not a $size x $size PNG"
done

echo "== cpack -G DEB"
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" \
      >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1
fi
shopt -s nullglob
debs=("$work"/deb/tavrino_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  cat "$work/cpack.log"; echo "FAIL: no single tavrino_*.deb: ${debs[*]:-none}"; exit 1
fi
deb=${debs[0]}
pass "built $(basename "$deb")"

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents"
for file in "${installed[@]}"; do
  grep -qx "./usr/$file" "$work/contents" || fail "the .deb does not hold /usr/$file"
done
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps, and those the program opens when first needed.
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libcups2 libxss1 libwayland-client0 \
  libzip4 libdbus-1-3; do
  [[ $depends == *"$library"* ]] || fail "the .deb does not depend on $library"
done
[ "$(dpkg-deb --field "$deb" Package)" = tavrino ] || fail "the package is not named tavrino"
[[ $(dpkg-deb --field "$deb" Recommends) == *qt6-wayland* ]] ||
  fail "the .deb does not recommend qt6-wayland"
# A native version (no Debian revision): the changelog's latest entry is this version.
version=$(dpkg-deb --field "$deb" Version)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tavrino/changelog.gz | gzip -dc |
  head -1 | grep -q "^tavrino ($version) " || fail "the changelog's latest entry is not $version"

# Built as Debian builds a package: stripped, without the compilers' notes, and hardened where
# this build is an optimised one without the sanitizers, as a package build is.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
hardened=yes
case "$(cache CMAKE_BUILD_TYPE)" in Release | RelWithDebInfo | MinSizeRel) ;; *) hardened=no ;; esac
[ "$(cache TAVRINO_SANITIZE)" = ON ] || [ "$(cache TAVRINO_HARDEN)" = OFF ] && hardened=no
dpkg-deb -x "$deb" "$work/unpacked"
program=$work/unpacked/usr/bin/tavrino
readelf -SW "$program" >"$work/sections"
! grep -qE ' \.(comment|symtab) ' "$work/sections" ||
  fail "the packaged program keeps $(grep -oE ' \.(comment|symtab) ' "$work/sections" | xargs)"
if [ $hardened = yes ]; then
  before=$failures
  readelf -hW "$program" | grep -q 'Type: *DYN' || fail "the packaged program is not PIE"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "the packaged program has no relro"
  readelf -dW "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "the packaged program is not bindnow"
  readelf --dyn-syms -W "$program" >"$work/symbols"
  grep -q __stack_chk_fail "$work/symbols" || fail "the packaged program has no stack protector"
  grep -qE '__[a-z]+_chk@' "$work/symbols" || fail "the packaged program calls no fortified function"
  [ $failures -ne "$before" ] || pass "hardened: PIE, relro, bindnow, stack protector, fortified functions"
else
  echo "SKIP: the hardening of a $(cache CMAKE_BUILD_TYPE) build with TAVRINO_SANITIZE=$(cache TAVRINO_SANITIZE): a package is built as a release"
fi

# Every error, warning and note of lintian fails the test, pedantic ones are shown; the build's
# hardening tags count where the build is to be hardened.
lintian -EvIL +pedantic --no-cfg "$deb" >"$work/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.log" || true
grep -E '^[EWI]: ' "$work/lintian.log" >"$work/lintian.tags" || true
[ $hardened = yes ] || sed -i '/: hardening-no-/d' "$work/lintian.tags"
if [ -s "$work/lintian.tags" ]; then
  fail "lintian: $(cut -d' ' -f1,3 "$work/lintian.tags" | sort -u | xargs)"
else
  pass "lintian -EvIL +pedantic: no error, warning or note"
fi

# A release or package build needs no Qt Test: configuring without tests works while Qt Test
# cannot be found, and with tests it then fails, so the switch is what keeps it out.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
for tests in OFF ON; do
  cmake -S "$source_dir" -B "$work/config-$tests" -DTAVRINO_BUILD_TESTS=$tests \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON >"$work/config-$tests.log" 2>&1 && configured=yes ||
    configured=no
  want=$([ $tests = OFF ] && echo yes || echo no)
  [ $configured = "$want" ] || { cat "$work/config-$tests.log"
    fail "with tests $tests and no Qt Test, configuring gave '$configured'"; }
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "All install checks passed."
