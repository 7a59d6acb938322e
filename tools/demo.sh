#!/usr/bin/env bash
# A short demonstration of zarvo2tool on sample data made here: pack, info,
# test, unpack and motion with the change map and the overlay written. The
# folder may hold an earlier run's files: -f replaces them.
#   tools/demo.sh TOOL FOLDER
# An export family that is still a placeholder skips its part; once it has
# landed, any failure fails the demonstration (and the build).
set -euo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
src=$(cd "$(dirname "$0")/.." && pwd)

placeholder() {
  local f
  for f in "$@"; do grep -q PLACEHOLDER "$src/exports/$f.cpp" && echo "$f"; done
  return 0
}
run() {
  local a
  printf '$ zarvo2tool'
  for a in "$@"; do
    case $a in
      *[\ \"\'\$]*) printf ' "%s"' "$a" ;;
      *) printf ' %s' "$a" ;;
    esac
  done
  echo
  "$tool" "$@"
}

python3 "$src/tools/make_samples.py" "$out"
cd "$out"
echo "== demonstration in $out"

missing=$(placeholder storage images)
if [ -n "$missing" ]; then
  echo "(containers skipped: still placeholders: $(echo $missing))"
else
  run pack -f recording.txt demo.slo --name "door cam" --seg0 notes.txt --compress
  run info demo.slo
  run test demo.slo
  run unpack -f demo.slo -o recording.out
  cmp recording.txt recording.out
  echo "(recording.out equals recording.txt)"
fi

missing=$(placeholder motion memblocks)
if [ -n "$missing" ]; then
  echo "(motion skipped: still placeholders: $(echo $missing))"
else
  run motion -f frame1.bmp frame2.bmp --watch 1000,9000,1000,9000 --map change.bmp --overlay seen.bmp
fi
