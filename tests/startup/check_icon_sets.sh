#!/usr/bin/env bash
# The icon set a program draws, chosen as a user chooses it: the built programs ($1 Portakeep, $2 Mailkeep,
# $3 SvWatchdog, each with images/ beside it) are started on a virtual display, each several times, and the
# screen is shot once the window stands still. A start with "/d:plain", or with [Config] IconStyle=1 in the
# suite configuration file where the start finds it (the default folder; for Portakeep and SvWatchdog also
# the folder of "-ini:" and the folder the registry value IniPath names), must draw other icons than a start
# without them; "/design:none" keeps the built-in icons over the file's choice. $4, when given, is a folder that receives the shots as PNG.
set -euo pipefail
programs=("$1" "$2" "$3")
keep=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in xvfb-run import cmp; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done

cat > "$work/run.sh" <<'RUN'
#!/usr/bin/env bash
# Runs inside the virtual display: run.sh <work> <case> <program> [arguments...]; the shot goes to
# <work>/<case>.ppm, the program's output to <work>/<case>.log, and "ended" to <work>/<case>.ended when the
# program ended before its window stood still.
set -uo pipefail
work=$1 case=$2
shift 2
shot() { import -window root -depth 8 "ppm:$1"; }
[ -f "$work/blank.ppm" ] || shot "$work/blank.ppm"
"$@" > "$work/$case.log" 2>&1 &
pid=$!
stable=0
rm -f "$work/prev.ppm" "$work/now.ppm"
for _ in $(seq 1 120); do
  sleep 0.5
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "ended with $?" > "$work/$case.ended"
    break
  fi
  shot "$work/now.ppm" || continue
  if ! cmp -s "$work/now.ppm" "$work/blank.ppm" && [ -f "$work/prev.ppm" ] && cmp -s "$work/now.ppm" "$work/prev.ppm"; then
    stable=$((stable + 1))
    [ "$stable" -lt 2 ] || break
  else
    stable=0
  fi
  cp "$work/now.ppm" "$work/prev.ppm"
done
[ ! -f "$work/now.ppm" ] || mv "$work/now.ppm" "$work/$case.ppm"
rm -f "$work/prev.ppm"
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exit 0
RUN
chmod +x "$work/run.sh"

# The starts, inside the virtual display: each program without a choice, with the option, with the file's
# choice where a start finds the file, and with "/design:none" over the file's choice.
cat > "$work/starts.sh" <<'STARTS'
#!/usr/bin/env bash
set -euo pipefail
work=$1
shift
programs=("$@")
# A user of their own for every start: home, configuration, a mail profile and Mailkeep's backup folder.
new_home() {
  local home=$1
  mkdir -p "$home/.config/SorvBackup6" "$home/conf" "$home/alt" "$home/backup" "$home/devices" "$home/run" \
    "$home/.thunderbird/k3x9.default-release/Mail/Local Folders"
  chmod 700 "$home/run"
  echo mail > "$home/.thunderbird/k3x9.default-release/Mail/Local Folders/Inbox"
  printf '[Profile0]\nName=default-release\nIsRelative=1\nPath=k3x9.default-release\nDefault=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n' \
    > "$home/.thunderbird/profiles.ini"
  for dir in "$home/.config/SorvBackup6" "$home/conf" "$home/alt"; do
    printf '[Config]\nBackupDirectory=%s/backup\n' "$work" > "$dir/Mailkeep.ini"
  done
}
plain_cfg() { printf '[Config]\nIconStyle=1\n' > "$1/Sorvbackup.cfg"; }
# start <case> <program index> [arguments...]
start() {
  local case=$1 index=$2
  shift 2
  local home="$work/$case.home"
  new_home "$home"
  case "$case" in
    *-cfg | *-none) plain_cfg "$home/.config/SorvBackup6" ;;
    *-ini) plain_cfg "$home/conf" ;;
    *-inipath)
      plain_cfg "$home/alt"
      mkdir -p "$home/.config/SorvaneBackup6"
      printf '[Software\\SorvaneBackup6]\nIniPath=%s/alt\n' "$home" > "$home/.config/SorvaneBackup6/registry.ini" ;;
  esac
  local args=()
  for a in "$@"; do args+=("${a//@HOME@/$home}"); done
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
    PORTAKEEP_DEVICE_FOLDER="$home/devices" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
    "$work/run.sh" "$work" "$case" "${programs[$index]}" "${args[@]}"
}
for index in "${!programs[@]}"; do
  name=$(basename "${programs[$index]}")
  start "$name-default" "$index"
  start "$name-design" "$index" /d:plain
  start "$name-cfg" "$index"
  # Mailkeep reads the file through the same start as the other two; where they find it is shown by them.
  [ "$name" != Mailkeep ] || continue
  start "$name-ini" "$index" "-ini:@HOME@/conf/"
  start "$name-inipath" "$index"
  [ "$name" != Portakeep ] || start "$name-none" "$index" /design:none
done
STARTS
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/starts.sh" "$work" "${programs[@]}"

for program in "${programs[@]}"; do
  name=$(basename "$program")
  for case in default design cfg ini inipath none; do
    [ -f "$work/$name-$case.log" ] || continue
    [ ! -f "$work/$name-$case.ended" ] ||
      fail "$name-$case $(cat "$work/$name-$case.ended") before its window stood still; its output: $(cat "$work/$name-$case.log")"
    [ -s "$work/$name-$case.ppm" ] || fail "$name-$case: no shot; its output: $(cat "$work/$name-$case.log" 2>/dev/null)"
    ! grep -q "unknown switch" "$work/$name-$case.log" || fail "$name-$case: $(cat "$work/$name-$case.log")"
    if [ -n "$keep" ]; then
      mkdir -p "$keep"
      convert "$work/$name-$case.ppm" "$keep/$name-$case.png"
    fi
  done
  cmp -s "$work/$name-default.ppm" "$work/blank.ppm" && fail "$name: its window was not drawn"
  for case in design cfg ini inipath; do
    [ -f "$work/$name-$case.ppm" ] || continue
    cmp -s "$work/$name-default.ppm" "$work/$name-$case.ppm" && fail "$name-$case draws the built-in icons"
  done
  if [ -f "$work/$name-none.ppm" ]; then
    cmp -s "$work/$name-default.ppm" "$work/$name-none.ppm" || fail "$name-none does not draw the built-in icons"
  fi
done
echo "icon sets checked"
