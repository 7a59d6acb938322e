#!/usr/bin/env bash
# One table of every bench job, natively and for the i686 build under Wine, in
# one run: the codec, motion and road benches run N times on each build, taking
# turns, and bench/table.py prints the median and the spread of each figure.
#
#   bench/table.sh [-n runs] [-r repeats] [--before rev] [--out dir] [--cpus list]
#
#   -n runs        times each bench program runs on each build (default 5, at least 5)
#   -r repeats     repeats inside a run of the codec and road benches (default 5)
#   --before rev   also builds git revision rev (a worktree under build/) and
#                  runs its benches in the same turns, for a before/after table;
#                  the worktree stays for the next run (git worktree remove
#                  build/before-<rev>/src drops it)
#   --out dir      where the builds' outputs go (default build/bench-table)
#   --native-only  no Wine run
#   --cpus list    runs the bench programs (and the Wine server) on these
#                  processors only (taskset -c syntax, e.g. 8-14), away from
#                  other work on the machine: the road bench on all of them,
#                  the single-threaded codec and motion benches on the first
#
# The i686 build is the win32 preset's (the test programs' compilers) with the
# benches on, in build/bench-win32 (the baseline's beside its worktree); Wine
# gets a prefix of its own there, whose server is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
RUNS=5
REPEATS=5
BEFORE=
OUT=build/bench-table
WINE_RUN=1
CPUS=
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) RUNS=$2; shift 2 ;;
    -r) REPEATS=$2; shift 2 ;;
    --before) BEFORE=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --native-only) WINE_RUN=0; shift ;;
    --cpus) CPUS=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "table.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
if ! [[ "$RUNS" =~ ^[0-9]+$ ]] || (( RUNS < 5 )); then
  echo "table.sh: -n needs a number of at least 5 (a spread over fewer says little)" >&2
  exit 2
fi
BENCHES=(codec_bench motion_bench road_bench)
PIN=()
if [[ -n "$CPUS" ]]; then
  command -v taskset >/dev/null || { echo "table.sh: --cpus needs taskset (util-linux)" >&2; exit 2; }
  taskset -c "$CPUS" true 2>/dev/null || { echo "table.sh: --cpus: not a processor list of this machine: $CPUS" >&2; exit 2; }
  PIN=(taskset -c "$CPUS")
  FIRST_CPU=${CPUS%%[,-]*}
fi

# configure_build <source dir> <native build dir> <win32 build dir>
configure_build() {
  local src=$1 nat=$2 win=$3
  echo "building the benches of $src" >&2
  cmake -S "$src" -B "$nat" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRV2_BENCH=ON -DZRV2_TESTS=OFF >/dev/null
  cmake --build "$nat" -j6 --target "${BENCHES[@]}" >/dev/null
  if (( WINE_RUN )); then
    cmake -S "$src" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" -DZRV2_BENCH=ON -DZRV2_TESTS=OFF >/dev/null
    cmake --build "$win" -j6 --target "${BENCHES[@]}" >/dev/null
  fi
}

# Builds: label, native bin dir, win32 bin dir.
LABELS=(after)
NATIVE=("$ROOT/build/bench-native")
WIN32=("$ROOT/build/bench-win32")
configure_build "$ROOT" "${NATIVE[0]}" "${WIN32[0]}"
if [[ -n "$BEFORE" ]]; then
  rev=$(git rev-parse --short "$BEFORE")
  base="$ROOT/build/before-$rev"
  if [[ ! -d "$base/src" ]]; then
    git worktree add --detach "$base/src" "$rev" >/dev/null 2>&1
  fi
  configure_build "$base/src" "$base/native" "$base/win32"
  LABELS+=("before $rev")
  NATIVE+=("$base/native")
  WIN32+=("$base/win32")
fi

rm -rf "$OUT"
mkdir -p "$OUT"
if (( WINE_RUN )); then
  export WINEPREFIX="$ROOT/build/bench-win32/wineprefix" WINEARCH=win32 WINEDEBUG=-all DISPLAY=
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
  fi
  "${PIN[@]}" wineserver -p </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  # The prefix's services start with its first program and take more than a
  # second of processor time beside it, on the same processors: started here,
  # before any run is timed.
  "${PIN[@]}" wineboot </dev/null >/dev/null 2>&1 || true
fi

# The codec corpus and the road's content: the first native run writes them,
# every other run (the i686 ones under Wine, by the Z: path) codes those very
# bytes. Wine lists
# the corpus folders' links as plain files, so a bench that gathered its own
# corpus there would code other bytes than the native one.
case $OUT in /*) CORPUS="$OUT/corpus" ;; *) CORPUS="$ROOT/$OUT/corpus" ;; esac

# args <bench> native|dll: the arguments of one run.
args() {
  case "$1" in
    motion_bench) ;;  # its argument is the kernel; the widest the CPU has
    codec_bench) if [[ $2 = dll ]]; then echo "$REPEATS Z:$CORPUS"; else echo "$REPEATS $CORPUS"; fi ;;
    road_bench) if [[ $2 = dll ]]; then echo "$REPEATS 100 Z:$CORPUS.road"; else echo "$REPEATS 100 $CORPUS.road"; fi ;;
    *) echo "$REPEATS" ;;
  esac
}

# pin <bench>: the single-threaded benches on the first processor of the
# list, the road bench (whose large store runs workers) on all of it.
pin() {
  if [[ -z "$CPUS" ]]; then return; fi
  case "$1" in
    road_bench) echo taskset -c "$CPUS" ;;
    *) echo taskset -c "$FIRST_CPU" ;;
  esac
}

# Every build runs every bench once per turn, so that a change in the
# machine's pace reaches them all alike.
for ((run = 1; run <= RUNS; ++run)); do
  echo "turn $run of $RUNS" >&2
  for i in "${!LABELS[@]}"; do
    tag=$(echo "${LABELS[$i]}" | tr ' ' '-')
    for b in "${BENCHES[@]}"; do
      # shellcheck disable=SC2046
      $(pin "$b") "${NATIVE[$i]}/bin/$b" $(args "$b" native) >"$OUT/$tag.native.$b.$run.txt" 2>&1 || echo "($b failed natively)" >&2
      if (( WINE_RUN )); then
        # shellcheck disable=SC2046
        $(pin "$b") wine "${WIN32[$i]}/bin/$b.exe" $(args "$b" dll) </dev/null 2>/dev/null | tr -d '\r' \
          >"$OUT/$tag.dll.$b.$run.txt" || echo "($b failed under Wine)" >&2
      fi
    done
  done
done

label_args=()
for l in "${LABELS[@]}"; do label_args+=(--build "$(echo "$l" | tr ' ' '-')"); done
python3 bench/table.py --dir "$OUT" "${label_args[@]}"
