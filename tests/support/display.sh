# Shell helpers of the checks that run a real program on a virtual display; sourced by their scripts. Each
# expects a function fail <message> of the script.

# window_of <pid> <log>: prints the first visible window of the process once it shows one (waiting up to two
# minutes, which a loaded machine may take for a program built with the sanitizers); fails when the process
# ends first, with its output from <log>, or shows none.
window_of() {
  local pid=$1 log=$2 window=
  for _ in $(seq 1 240); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window showed: $(cat "$log")"
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -z "$window" ] || break
    sleep 0.5
  done
  [ -n "$window" ] || { kill "$pid" 2>/dev/null; fail "the program showed no window"; }
  printf '%s\n' "$window"
}

# window_named <title> [half-seconds]: prints a visible window of that exact title once one shows (waiting
# up to 30 s unless told); prints nothing when none does.
window_named() {
  local title=$1 tries=${2:-60} window=
  for _ in $(seq 1 "$tries"); do
    window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    [ -z "$window" ] || break
    sleep 0.5
  done
  printf '%s\n' "$window"
}

# end_program <pid>: ends the program as the end of a session does, and for good when it has not ended after
# 30 s (a modal dialog left open by a failed check).
end_program() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# make_home <home>: a user's home folder as the programs find it: a settings folder, a backup folder, a
# portable device with a camera folder (for PORTAKEEP_DEVICE_FOLDER=<home>/devices), a private runtime
# folder (for XDG_RUNTIME_DIR) and a mail profile that holds mail, with Mailkeep's backup folder set.
make_home() {
  local home=$1
  local profile="$home/.thunderbird/k3x9.default-release"
  mkdir -p "$home/.config/SorvBackup6" "$home/backup" "$home/devices/Demo Phone/DCIM" "$home/run" \
    "$profile/Mail/Local Folders"
  chmod 700 "$home/run"
  echo mail > "$profile/Mail/Local Folders/Inbox"
  printf '[Profile0]\nName=default-release\nIsRelative=1\nPath=k3x9.default-release\nDefault=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n' \
    > "$home/.thunderbird/profiles.ini"
  printf '[Config]\nBackupDirectory=%s/backup\n' "$home" > "$home/.config/SorvBackup6/Mailkeep.ini"
}
