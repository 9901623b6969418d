#!/usr/bin/env bash
# Installs the build tree given as $1 twice, as the README describes: staged into a temporary DESTDIR with a
# prefix that holds a space, and straight into a temporary prefix. Each time it checks what a desktop needs
# to start the programs (the programs behind their links in bin, the icon sets beside them, a valid desktop
# entry per program whose Exec is the installed program and whose Icon is installed) and what the installed
# programs find from where they lie: their help pages ("--help" names a page that exists) and the suite's
# common start options.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# check_tree <root of the installed files> <prefix the entries name>
check_tree() {
  local root=$1 prefix=$2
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

    # The help page that "--help" names is one of the installed tree.
    help=$("$link" --help)
    url=$(printf '%s\n' "$help" | sed -n 's/^The switches are described in //p')
    [ -n "$url" ] || fail "$program --help names no help page: $help"
    page=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "$url")
    [ -f "$page" ] || fail "$program --help names $page, which does not exist"
    case "$page" in "$root"/share/*) ;; *) fail "$program --help names $page outside $root/share" ;; esac
    printf '%s\n' "$help" | grep -q -- "/lang:<code>" || fail "$program --help does not list /lang:"
  done
  ls "$root"/lib*/sorvane-backup/images/*-plain.zip >/dev/null || fail "no icon sets beside the programs"

  # The common start options by their abbreviations are no unknown switches for the installed programs: an
  # unattended run that finds nothing to do ends with its own result, not the answer to a mistyped switch.
  local home="$work/home"
  mkdir -p "$home"
  for run in "Mailkeep /force /l:de /p /d:plain -ini:$home/cfg/" \
             "Portakeep /force /close -lang:de /Portable /design:plain missing-task"; do
    read -r -a argv <<< "$run"
    set +e
    out=$(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      PORTAKEEP_DEVICE_FOLDER="$home/devices" QT_QPA_PLATFORM=offscreen \
      "$root/bin/${argv[0]}" "${argv[@]:1}" 2>&1)
    code=$?
    set -e
    [ "$code" != 2 ] || ! printf '%s' "$out" | grep -q "unknown switch" || fail "$run: $out"
  done
}

stage="$work/stage"
prefix="/opt/sorvane backup"
# Installed under a umask that leaves the group write access: the modes must come from the install itself.
(umask 002 && DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null)
root="$stage$prefix"
check_tree "$root" "$prefix"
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

direct="$work/direct"
cmake --install "$build" --prefix "$direct" >/dev/null
check_tree "$direct" "$direct"
echo "install checked"
