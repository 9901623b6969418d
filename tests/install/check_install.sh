#!/usr/bin/env bash
# Installs the build tree given as $1 into a temporary DESTDIR with a prefix that holds a space, and checks what a
# desktop needs to start the programs: the programs behind their links in bin, the icon sets beside them, a
# valid desktop entry per program whose Exec is the installed program and whose Icon is installed.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix="/opt/sorvane backup"
# Installed under a umask that leaves the group write access: the modes must come from the install itself.
(umask 002 && DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null)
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
# No folder or file that the install made can be changed by anyone but its owner; entries and icons are
# plain readable files, the programs readable and executable by all.
writable=$(find "$stage" -mindepth 1 ! -type l -perm /022 -printf '%m %p\n')
[ -z "$writable" ] || fail "others may change what was installed: $writable"
for file in "$root"/share/applications/*.desktop "$root"/share/icons/hicolor/scalable/apps/*.svg; do
  [ "$(stat -c %a "$file")" = 644 ] || fail "$file has mode $(stat -c %a "$file"), not 644"
done
for program in Portakeep Mailkeep SvWatchdog; do
  file=$(echo "$root"/lib*/sorvane-backup/$program)
  [ "$(stat -c %a "$file")" = 755 ] || fail "$file has mode $(stat -c %a "$file"), not 755"
done
# Nothing lands outside DESTDIR's prefix.
outside=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name opt)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
echo "install checked"
