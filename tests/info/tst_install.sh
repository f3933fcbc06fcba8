#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks it as a desktop would see it, then
# builds the .deb and checks what it holds.
#   tst_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
app=org.tavrino.Tavrino

for tool in cmake cpack desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps; do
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
installed=(bin/tavrino share/applications/$app.desktop share/metainfo/$app.metainfo.xml
  share/icons/hicolor/scalable/apps/$app.svg share/doc/tavrino/copyright)
for size in "${sizes[@]}"; do installed+=("share/icons/hicolor/${size}x$size/apps/$app.png"); done

for file in "${installed[@]}"; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/tavrino" ] || fail "bin/tavrino is not executable"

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
[ -x "$prefix/bin/$(entry Exec)" ] || fail "Exec=$(entry Exec) is not an installed binary"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$(entry Icon).svg" ] ||
  fail "Icon=$(entry Icon) is not an installed icon"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app.desktop"
grep -q '<release version="[0-9]' "$metainfo" || fail "the metainfo has no release version"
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
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ $depends == *"$library"* ]] || fail "the .deb does not depend on $library"
done
[ "$(dpkg-deb --field "$deb" Package)" = tavrino ] || fail "the package is not named tavrino"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "All install checks passed."
