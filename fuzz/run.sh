#!/usr/bin/env bash
# Builds the codec's fuzzers with clang and libFuzzer (ASan + UBSan) and runs
# each for a bounded time.
#   fuzz/run.sh [seconds per target]      default 60
# Builds and corpora go to build/fuzz/. The last line of each run gives the
# executions reached; a crash leaves its input in build/fuzz/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-60}
OUT=${FUZZ_OUT:-build/fuzz}
# FUZZ_SEED fixes the fuzzers' random seed, so that a bounded run (CI) takes the
# same path every time and a finding in it is reproducible, not luck.
SEED_ARGS=()
[ -n "${FUZZ_SEED:-}" ] && SEED_ARGS=(-seed="$FUZZ_SEED")
CXX=${CXX:-clang++}
mkdir -p "$OUT"
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I. -Iinclude)
SAN=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
CODEC=(codec/encoder.cpp codec/decoder.cpp)

"$CXX" "${FLAGS[@]}" "${CODEC[@]}" fuzz/make_seeds.cpp -o "$OUT/make_seeds"
for t in decode roundtrip; do
  "$CXX" "${FLAGS[@]}" "${SAN[@]}" "${CODEC[@]}" "fuzz/${t}_fuzz.cpp" -o "$OUT/${t}_fuzz"
  mkdir -p "$OUT/corpus-$t"
done
"$OUT/make_seeds" "$OUT/corpus-decode" "$OUT/corpus-roundtrip"

status=0
for t in decode roundtrip; do
  echo "== $t: ${SECONDS_PER_TARGET}s"
  log="$OUT/$t.log"
  if ! "$OUT/${t}_fuzz" "$OUT/corpus-$t" -max_total_time="$SECONDS_PER_TARGET" -max_len=33512 "${SEED_ARGS[@]}" \
      -artifact_prefix="$OUT/$t-" -print_final_stats=1 >"$log" 2>&1; then
    status=1
    tail -40 "$log"
  fi
  grep -E '^Done [0-9]+ runs|stat::number_of_executed_units|cov:' "$log" | tail -3
done

# The library's own targets (fuzz/CMakeLists.txt, one file each, its property
# at its top): images handed in, container files, DIB headers, motion
# records, apply-frame rectangles, call sequences with refused allocations.
# Built with CMake and clang, seeded with inputs the library makes, run
# FUZZ_JOBS (default 2) at a time. A crash leaves its input as
# build/fuzz/<target>-crash-*: keep it under tests/regressions/<target>/,
# where every test run replays it.
LIB_TARGETS=(image silofile dib motion applyframe edits)
cmake -S fuzz -B "$OUT/targets" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" >"$OUT/targets-configure.log" 2>&1 ||
  { cat "$OUT/targets-configure.log"; exit 1; }
cmake --build "$OUT/targets" -j "${FUZZ_JOBS:-2}" >"$OUT/targets-build.log" 2>&1 ||
  { tail -40 "$OUT/targets-build.log"; exit 1; }
rm -rf "$OUT/seeds"
"$OUT/targets/make_corpus" "$OUT/seeds" >/dev/null
# The file targets write their files to memory where it is there.
SCRATCH=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && SCRATCH=/dev/shm
run_lib_target() {
  local t=$1 log="$OUT/$1.log"
  mkdir -p "$OUT/corpus-$t"
  if TMPDIR=$SCRATCH "$OUT/targets/${t}_fuzz" "$OUT/corpus-$t" "$OUT/seeds/$t" -max_total_time="$SECONDS_PER_TARGET" \
      -max_len=16384 ${FUZZ_SEED:+-seed=$FUZZ_SEED} -artifact_prefix="$OUT/$t-" -print_final_stats=1 >"$log" 2>&1; then
    echo "== $t: ${SECONDS_PER_TARGET}s: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions"
  else
    echo "== $t: FAILED"
    grep -E 'property broken|ERROR|SUMMARY|artifact' "$log" | head -10
    return 1
  fi
}
export -f run_lib_target
export OUT SECONDS_PER_TARGET SCRATCH FUZZ_SEED
printf '%s\n' "${LIB_TARGETS[@]}" | xargs -P "${FUZZ_JOBS:-2}" -I{} bash -c 'run_lib_target {}' || status=1
exit $status
