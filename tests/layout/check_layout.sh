#!/bin/bash
# A program's folder belongs to that program: no other program's code and no shared library includes from it,
# so that a change made for one program cannot break another without a sign in the other's own folder.
set -u
src=${1:?source folder}
programs=(mail-profile-backup device-backup watchdog)
shared=(platform foundation dialogs)
status=0
for folder in "${programs[@]}" "${shared[@]}"; do
  for program in "${programs[@]}"; do
    [ "$folder" = "$program" ] && continue
    if hits=$(grep -rn --include='*.h' --include='*.cpp' "#include \"$program/" "$src/$folder"); then
      echo "$folder includes from $program/, which belongs to one program:"
      echo "$hits"
      status=1
    fi
  done
done
exit $status
