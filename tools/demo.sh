#!/usr/bin/env bash
# A short demonstration of zarvo2tool on sample data made here: pack, info,
# test, unpack and motion with the change map and the overlay written. The
# folder may hold an earlier run's files: -f replaces them.
#   tools/demo.sh TOOL FOLDER
# Any failure fails the demonstration (and the build).
set -euo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
src=$(cd "$(dirname "$0")/.." && pwd)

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

run pack -f recording.txt demo.slo --name "door cam" --seg0 notes.txt --compress
run info demo.slo
run test demo.slo
run unpack -f demo.slo -o recording.out
cmp recording.txt recording.out
echo "(recording.out equals recording.txt)"

run motion -f frame1.bmp frame2.bmp --watch 1000,9000,1000,9000 --map change.bmp --overlay seen.bmp
