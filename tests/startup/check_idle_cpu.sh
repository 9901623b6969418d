#!/usr/bin/env bash
# An idle program uses no CPU, also after a dialog that keeps state between its calls has been open: the
# three real programs ($1 Portakeep, $2 Mailkeep, $3 SvWatchdog) are started on a virtual display, each opens
# and closes its folder chooser or file dialog as a user does with the keyboard, and the CPU time the process
# takes over the next 10 s is read from /proc/<pid>/stat. A folder of the user's changes meanwhile, as a mail
# client or a download does, so that a dialog still watching folders would be seen working.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export helpers="$(cd "$(dirname "$0")/../support" && pwd)/display.sh"
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done

cat > "$work/idle.sh" <<'IDLE'
#!/usr/bin/env bash
# Inside the virtual display: idle.sh <work> <program file> <title of the dialog> <keys that open it...>.
set -uo pipefail
work=$1 exe=$2 title=$3
shift 3
program=$(basename "$exe")
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$helpers"
home="$work/$program.home"
make_home "$home"
mkdir -p "$home/Documents"
# The home folder, which the dialogs open below, holds many files, as a downloads folder does.
for i in $(seq 1 8000); do : > "$home/file$i.txt"; done
env -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home/run" PORTAKEEP_DEVICE_FOLDER="$home/devices" XDG_CURRENT_DESKTOP= DESKTOP_SESSION= \
  "$exe" > "$work/$program.log" 2>&1 &
pid=$!
stop() { end_program "$pid"; }
window=$(window_of "$pid" "$work/$program.log") || exit 1
sleep 2
xdotool windowfocus --sync "$window"
xdotool key --delay 150 "$@"
dialog=$(window_named "$title")
[ -n "$dialog" ] || { stop; fail "the keys $* did not open \"$title\" in $program"; }
# The dialog reads its folders, and the user looks at it for a moment.
sleep 3
xdotool windowfocus --sync "$dialog"
xdotool key Escape
for _ in $(seq 1 20); do
  xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || break
  sleep 0.5
done
xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && { stop; fail "\"$title\" did not close"; }
sleep 2

# The user's folders change while the program idles.
( for i in $(seq 1 400); do echo "$i" > "$home/file$((i % 5)).txt"; sleep 0.025; done ) &
writer=$!
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(ticks)
sleep 10
after=$(ticks)
wait "$writer"
kill -0 "$pid" 2>/dev/null || fail "$program ended while idle: $(cat "$work/$program.log")"
stop
used=$((after - before))
echo "$program: $used CPU ticks in 10 s after \"$title\""
# An idle program takes none; a loaded machine adds a little, a dialog still watching folders takes some
# hundred ticks here.
[ "$used" -lt 30 ] || fail "$program works while idle: $used CPU ticks in 10 s after \"$title\" was closed"
exit 0
IDLE
chmod +x "$work/idle.sh"

idle() { xvfb-run -a -s "-screen 0 1280x1024x24" "$work/idle.sh" "$work" "$@"; }
# Mailkeep: the backup folder's label, on to its chooser button, Space.
idle "$2" "Select destination directory" alt+k Tab Tab Tab space
# Portakeep: the file list's label, on past the destination's combo box to its chooser button, Space.
idle "$1" "Select destination directory" alt+f Tab Tab space
# SvWatchdog: "Show log file".
idle "$3" "Select log file" alt+i
echo "idle CPU checked"
