#!/usr/bin/env bash
# An unattended Mailkeep run as a desktop shortcut starts it ($1 is the built program): on a display, with its
# error output going nowhere a person reads. A run that fails before the main backup program starts (here: no
# mail profiles) must show its message in a window, which waits for a click with "/prompt:wait" and closes
# itself after "/wait:" seconds with "/prompt:delay", also where the desktop shell runs as a service and passes
# on INVOCATION_ID; a scheduled run (marked by its task's unit) shows none and ends at once. A message of several
# lines (the main backup program missing) shows every line in its window. $2, when given, is a folder that
# receives a shot of the message as PNG.
set -euo pipefail
program=$1
keep=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in xvfb-run import cmp xdotool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done
mkdir -p "$work/home/.config" "$work/home/run"
chmod 700 "$work/home/run"

cat > "$work/run.sh" <<'RUN'
#!/usr/bin/env bash
set -uo pipefail
work=$1 program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
shot() { import -window root -depth 8 "ppm:$1"; }
shot "$work/blank.ppm"
home="$work/home"
run() { # run <environment assignments...> -- <arguments...>
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  env -u INVOCATION_ID -u SORVANE_BACKUP_SCHEDULED_RUN -u QT_QPA_PLATFORM \
    HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" "${vars[@]}" \
    "$program" "$@" > "$work/out.log" 2> "$work/err.log" &
  pid=$!
}
# Waits up to $1 half-seconds for a shot that differs from the empty screen; true when one was taken.
window_shown() {
  for _ in $(seq 1 "$1"); do
    sleep 0.5
    shot "$work/now.ppm"
    cmp -s "$work/now.ppm" "$work/blank.ppm" || return 0
  done
  return 1
}

# 1. "/prompt:wait": the message stands until someone answers it.
run -- /force /prompt:wait
window_shown 120 || fail "no message window; error output: $(cat "$work/err.log")"
cp "$work/now.ppm" "$work/message.ppm"
sleep 3
kill -0 "$pid" 2>/dev/null || fail "the run with /prompt:wait ended without waiting for an answer"
grep -q "No Thunderbird profiles found!" "$work/err.log" || fail "the error output lacks the message: $(cat "$work/err.log")"
kill "$pid"; wait "$pid" 2>/dev/null
sleep 1

# 2. "/prompt:delay /wait:2": shown, then the run ends by itself with its result; the desktop shell that
# started it runs as a service and passes on its INVOCATION_ID.
run INVOCATION_ID=0123456789abcdef -- /force /prompt:delay /wait:2
window_shown 120 || fail "no message window with /prompt:delay from a shell running as a service"
for _ in $(seq 1 120); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the message did not close itself after /wait:2"; }
wait "$pid"; code=$?
[ "$code" != 0 ] || fail "a run without profiles ended with 0"
sleep 1

# 3. A scheduled run: its task's unit starts it; it records its result and shows nothing.
shot "$work/blank.ppm"
run INVOCATION_ID=0123456789abcdef SORVANE_BACKUP_SCHEDULED_RUN=1 -- /force /prompt:wait
for _ in $(seq 1 120); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "a scheduled run waited for an answer"; }
wait "$pid"; code=$?
[ "$code" != 0 ] || fail "a scheduled run without profiles ended with 0"
shot "$work/now.ppm"
cmp -s "$work/now.ppm" "$work/blank.ppm" || fail "a scheduled run left a window"
grep -q "No Thunderbird profiles found!" "$work/err.log" || fail "the scheduled run's error output lacks the message"

# 4. With a mail profile the run gets as far as the main backup program, which is nowhere: its message names
# every place it was looked for, one a line, after the program's name. The window shows as many lines of text
# as the error output has lines of the message.
mkdir -p "$home/.thunderbird/abc.default/Mail"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n' > "$home/.thunderbird/profiles.ini"
run -- /force /prompt:wait
window_shown 120 || fail "no window for the missing main backup program"
grep -q '"SorvBackup" not found on this system!' "$work/err.log" || {
  kill "$pid"
  echo "SKIP: a main backup program is installed: $(cat "$work/err.log")"
  exit 0
}
window=$(xdotool search --name '^Error$' | head -n 1)
[ -n "$window" ] || fail "the message window has no title \"Error\""
import -window "$window" -depth 8 "ppm:$work/lines.ppm"
# Counted before the end: the program that ends cleanly on its signal may add the sanitizer's report.
expected=$(sed -n '/^Mailkeep$/,$p' "$work/err.log" | wc -l)
kill "$pid"; wait "$pid" 2>/dev/null
# Bands of rows with dark pixels right of the icon and above the buttons (36 px high, 5 px from the bottom
# edge at 96 dpi): the lines of text the window shows.
shown=$(python3 - "$work/lines.ppm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:  # P6, width, height, maximum value
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
pixels = data[pos + 1:]
width, height = int(fields[1]), int(fields[2])
def dark(x, y):
    r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
    return 0.299 * r + 0.587 * g + 0.114 * b < 110
bands, inside = 0, False
for y in range(height - 41):
    row = any(dark(x, y) for x in range(45, width))
    bands += row and not inside
    inside = row
print(bands)
PY
)
[ "$shown" = "$expected" ] || fail "the window shows $shown lines of the message's $expected: $(cat "$work/err.log")"
exit 0
RUN
chmod +x "$work/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/run.sh" "$work" "$program"
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  convert "$work/message.ppm" "$keep/Mailkeep-shortcut-message.png"
fi
echo "shortcut run checked"
