#!/usr/bin/env bash
# F1 in the installed programs: the build tree $1 is installed into a temporary prefix, and Portakeep and
# Mailkeep are started from their links in bin on a virtual display. F1 pressed in each main window must hand
# the desktop's opener (xdg-open, here a stand-in that writes down what it is given) a help page that exists
# in the installed tree.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The opener the programs find first on their PATH.
mkdir -p "$work/bin"
cat > "$work/bin/xdg-open" <<'OPEN'
#!/bin/sh
printf '%s\n' "$1" >> "$OPENED"
OPEN
chmod +x "$work/bin/xdg-open"

cat > "$work/press.sh" <<'PRESS'
#!/usr/bin/env bash
# Inside the virtual display: press.sh <work> <prefix> <program>. Starts the program, waits for its window,
# presses F1 in it and waits for the opener to be called.
set -uo pipefail
work=$1 prefix=$2 program=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
home="$work/$program.home"
mkdir -p "$home/.config/SorvBackup6" "$home/backup" "$home/devices" "$home/run" \
  "$home/.thunderbird/k3x9.default-release/Mail/Local Folders"
chmod 700 "$home/run"
echo mail > "$home/.thunderbird/k3x9.default-release/Mail/Local Folders/Inbox"
printf '[Profile0]\nName=default-release\nIsRelative=1\nPath=k3x9.default-release\nDefault=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n' \
  > "$home/.thunderbird/profiles.ini"
printf '[Config]\nBackupDirectory=%s/backup\n' "$home" > "$home/.config/SorvBackup6/Mailkeep.ini"
export OPENED="$work/$program.opened"
env -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home/run" PORTAKEEP_DEVICE_FOLDER="$home/devices" PATH="$work/bin:$PATH" \
  XDG_CURRENT_DESKTOP= DESKTOP_SESSION= "$prefix/bin/$program" > "$work/$program.log" 2>&1 &
pid=$!
window=
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || fail "$program ended before its window showed: $(cat "$work/$program.log")"
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -z "$window" ] || break
  sleep 0.5
done
[ -n "$window" ] || { kill "$pid"; fail "$program showed no window"; }
sleep 1
xdotool windowfocus --sync "$window"
xdotool key F1
for _ in $(seq 1 60); do
  [ -s "$OPENED" ] && break
  sleep 0.5
done
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -s "$OPENED" ] || fail "F1 in $program opened nothing: $(cat "$work/$program.log")"
exit 0
PRESS
chmod +x "$work/press.sh"

for program in Portakeep Mailkeep; do
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/press.sh" "$work" "$prefix" "$program"
  url=$(head -n 1 "$work/$program.opened")
  page=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "$url")
  [ -f "$page" ] || fail "F1 in $program opens $url, and $page does not exist"
  case "$page" in "$prefix"/share/*) ;; *) fail "F1 in $program opens $page, outside $prefix/share" ;; esac
  echo "$program: F1 opens $url"
done
echo "help key checked"
