#!/usr/bin/env bash
# The end of the session ends a program with windows promptly while a modal window waits for an answer: the
# real programs ($1 Portakeep, $2 Mailkeep, $3 SvWatchdog) are started on a virtual display, a modal window is
# opened as a user or a failing run opens it, and SIGTERM is sent. Each must end within 15 s, as a normal end
# does: the windows with 0 and their settings written, an unattended run with the result of the run.
set -euo pipefail
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export helpers="$(cd "$(dirname "$0")/../support" && pwd)/display.sh"
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done

cat > "$work/term.sh" <<'TERM'
#!/usr/bin/env bash
# Inside the virtual display: term.sh <work> <Portakeep> <Mailkeep> <SvWatchdog>.
set -uo pipefail
work=$1 portakeep=$2 mailkeep=$3 watchdog=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$helpers"
home="$work/home"
make_home "$home"
# The system's D-Bus library, which the display's platform plugin loads, keeps a buffer to the end: not a leak
# of the programs, and it would turn their exit code into the sanitizer's.
printf 'leak:libdbus-1.so\n' > "$work/lsan.supp"

start() { # start <log> <program> <arguments...>
  local log=$1
  shift
  env -u QT_QPA_PLATFORM -u INVOCATION_ID HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" PORTAKEEP_DEVICE_FOLDER="$home/devices" \
    XDG_CURRENT_DESKTOP= DESKTOP_SESSION= \
    LSAN_OPTIONS="suppressions=$work/lsan.supp:print_suppressions=0" "$@" > "$work/$log.out" 2> "$work/$log.err" &
  pid=$!
}
# terminate <what>: SIGTERM, then sets code to the exit code once the program has ended within 15 s.
terminate() {
  touch "$work/signalled"
  sleep 1
  kill -TERM "$pid"
  for _ in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    fail "$1 was still running 15 s after SIGTERM"
  fi
  wait "$pid"
  code=$?
}
# written <file>: true when the file was written after the signal.
written() { [ "$1" -nt "$work/signalled" ]; }

# 1. Mailkeep's window, its backup started with the main backup program missing: the error message is open
# while the run is going on.
start mailkeep "$mailkeep"
window=$(window_of "$pid" "$work/mailkeep.err") || exit 1
sleep 2
xdotool windowfocus --sync "$window"
xdotool key alt+b
message=$(window_named Error)
[ -n "$message" ] || { end_program "$pid"; fail "Start backup showed no error message: $(cat "$work/mailkeep.err")"; }
terminate "Mailkeep with its error message open"
[ "$code" = 0 ] || fail "Mailkeep ended with $code after SIGTERM"
written "$home/.config/SorvBackup6/Mailkeep.ini" || fail "Mailkeep did not save its settings on SIGTERM"

# 2. A Mailkeep run from a desktop shortcut that failed: its message waits for a click ("/prompt:wait").
start shortcut "$mailkeep" /force /prompt:wait
message=$(window_named Error 240)
[ -n "$message" ] || { end_program "$pid"; fail "the shortcut run showed no message: $(cat "$work/shortcut.err")"; }
terminate "a Mailkeep shortcut run with its message open"
# The run failed: it ends with the result of the run, not as a program killed by the signal.
[ "$code" != 0 ] && [ "$code" -lt 128 ] || fail "the shortcut run ended with $code after SIGTERM"

# 3. Portakeep with its folder chooser open.
start portakeep "$portakeep"
window=$(window_of "$pid" "$work/portakeep.err") || exit 1
sleep 2
xdotool windowfocus --sync "$window"
xdotool key --delay 150 alt+f Tab Tab space
chooser=$(window_named "Select destination directory")
[ -n "$chooser" ] || { end_program "$pid"; fail "Portakeep's folder chooser did not open"; }
terminate "Portakeep with its folder chooser open"
[ "$code" = 0 ] || fail "Portakeep ended with $code after SIGTERM"
ini=$(find "$home" -name Portakeep.ini | head -n 1)
[ -n "$ini" ] && written "$ini" || fail "Portakeep did not save its settings on SIGTERM"

# 4. SvWatchdog with its file dialog open.
start watchdog "$watchdog"
window=$(window_of "$pid" "$work/watchdog.err") || exit 1
sleep 2
xdotool windowfocus --sync "$window"
xdotool key alt+i
dialog=$(window_named "Select log file")
[ -n "$dialog" ] || { end_program "$pid"; fail "SvWatchdog's file dialog did not open"; }
terminate "SvWatchdog with its file dialog open"
[ "$code" = 0 ] || fail "SvWatchdog ended with $code after SIGTERM"
exit 0
TERM
chmod +x "$work/term.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/term.sh" "$work" "$1" "$2" "$3"
echo "session end checked"
