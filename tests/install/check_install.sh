#!/usr/bin/env bash
# Installs the build tree given as $1 into a temporary DESTDIR with a prefix that holds a space, and checks what a
# desktop needs to start the programs: the programs behind their links in bin, the icon sets beside them, a
# valid desktop entry per program whose Exec is the installed program and whose Icon is installed.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix="/opt/sorvane backup"
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$stage$prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }
for program in Portakeep Mailkeep SvWatchdog; do
  id=example.sorvane_backup.$program
  link="$root/bin/$program"
  [ -L "$link" ] || fail "$link is no link"
  [ -x "$link" ] || fail "$link does not lead to a program"
  "$link" --version | grep -qx "$program [0-9]*\.[0-9]*\.[0-9]* - [0-9]*-bit" || fail "$link --version does not answer"
  entry="$root/share/applications/$id.desktop"
  [ -f "$entry" ] || fail "no desktop entry $entry"
  desktop-file-validate "$entry" || fail "$entry does not validate"
  grep -qx "Exec=\"$prefix/bin/$program\"" "$entry" || fail "$entry does not start $prefix/bin/$program"
  grep -qx "Icon=$id" "$entry" || fail "$entry names another icon"
  [ -f "$root/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon for $program"
done
ls "$root"/lib*/sorvane-backup/images/*-plain.zip >/dev/null || fail "no icon sets beside the programs"
# Nothing lands outside DESTDIR's prefix.
outside=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name opt)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
echo "install checked"
