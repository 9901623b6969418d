#!/usr/bin/env bash
# F1 in the installed programs: the build tree $1 is installed into a temporary prefix, and the programs are
# started from their links in bin on a virtual display. F1 pressed in each main window must hand the
# desktop's opener (xdg-open, here a stand-in that writes down what it is given) a help page that exists in
# the installed tree; where the opener finds no program to show it (it ends with 3, as xdg-open does without
# a browser), the program must say so in a message. The windows' class is the one the installed desktop
# entries name, so that a task bar groups a window with its entry.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export helpers="$(cd "$(dirname "$0")/../support" && pwd)/display.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in xvfb-run xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The opener the programs find first on their PATH.
mkdir -p "$work/bin"
cat > "$work/bin/xdg-open" <<'OPEN'
#!/bin/sh
printf '%s\n' "$1" >> "$OPENED"
exit "${OPEN_EXIT:-0}"
OPEN
chmod +x "$work/bin/xdg-open"

cat > "$work/press.sh" <<'PRESS'
#!/usr/bin/env bash
# Inside the virtual display: press.sh <work> <prefix> <program> [<exit code of the opener>]. Starts the
# program, waits for its window, presses F1 in it and waits for the opener to be called; where the opener
# fails, for the program's message.
set -uo pipefail
work=$1 prefix=$2 program=$3
export OPEN_EXIT=${4:-0}
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$helpers"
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
window=$(window_of "$pid" "$work/$program.log") || exit 1
class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p')
entry_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/example.sorvane_backup.$program.desktop")
[ -n "$entry_class" ] || { kill "$pid"; fail "the desktop entry of $program names no window class"; }
[ "$class" = "$entry_class" ] || { kill "$pid"; fail "$program's window has the class \"$class\", its entry names \"$entry_class\""; }
sleep 1
xdotool windowfocus --sync "$window"
xdotool key F1
for _ in $(seq 1 60); do
  [ -s "$OPENED" ] && break
  sleep 0.5
done
message=
if [ "$OPEN_EXIT" != 0 ]; then
  message=$(window_named Error)
  # Answered, as a user does, before the program is ended.
  [ -z "$message" ] || { xdotool windowfocus --sync "$message"; xdotool key Return; sleep 1; }
fi
end_program "$pid"
[ -s "$OPENED" ] || fail "F1 in $program opened nothing: $(cat "$work/$program.log")"
[ "$OPEN_EXIT" = 0 ] || [ -n "$message" ] || fail "F1 in $program without a program to show the page said nothing"
exit 0
PRESS
chmod +x "$work/press.sh"

for program in Portakeep Mailkeep SvWatchdog; do
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/press.sh" "$work" "$prefix" "$program"
  url=$(head -n 1 "$work/$program.opened")
  page=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "$url")
  [ -f "$page" ] || fail "F1 in $program opens $url, and $page does not exist"
  case "$page" in "$prefix"/share/*) ;; *) fail "F1 in $program opens $page, outside $prefix/share" ;; esac
  echo "$program: F1 opens $url"
done
# No program shows the page: the user is told.
rm -f "$work/Mailkeep.opened"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/press.sh" "$work" "$prefix" Mailkeep 3
echo "Mailkeep: F1 without a browser says so"
echo "help key checked"
