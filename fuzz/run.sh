#!/usr/bin/env bash
# Builds the codec's fuzzers with clang and libFuzzer (ASan + UBSan) and runs
# each for a bounded time.
#   fuzz/run.sh [seconds per target]      default 60
# Builds and corpora go to build/fuzz/. The last line of each run gives the
# executions reached and its findings by kind: a crash, an input running
# longer than FUZZ_TIMEOUT seconds (default 10), one longer than FUZZ_SLOW
# seconds (default 2), a leak or an out-of-memory input each leaves its input
# in build/fuzz/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/findings.sh
SECONDS_PER_TARGET=${1:-60}
TIMEOUT=${FUZZ_TIMEOUT:-10}
SLOW=${FUZZ_SLOW:-2}
LIMITS=(-timeout="$TIMEOUT" -report_slow_units="$SLOW")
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

# A run's findings: this run's own (earlier ones were removed before it).
report() {
  local t=$1 log="$OUT/$1.log" ok=$2 counts
  counts=$(count_findings "$OUT" "$t")
  if [ "$ok" = yes ] && [ "$(findings_total "$counts")" -eq 0 ]; then
    echo "== $t: ${SECONDS_PER_TARGET}s: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions; findings: $counts"
  else
    echo "== $t: FAILED; findings: $counts"
    grep -E 'property broken|ERROR|SUMMARY|ALARM|Slowest unit|artifact' "$log" | head -10
    return 1
  fi
}
forget() { local kind; for kind in "${FINDING_KINDS[@]}"; do rm -f "$OUT/$1-$kind"-*; done; }

status=0
for t in decode roundtrip; do
  forget "$t"
  ok=yes
  "$OUT/${t}_fuzz" "$OUT/corpus-$t" -max_total_time="$SECONDS_PER_TARGET" -max_len=33512 "${SEED_ARGS[@]}" \
    "${LIMITS[@]}" -artifact_prefix="$OUT/$t-" -print_final_stats=1 >"$OUT/$t.log" 2>&1 || ok=no
  report "$t" "$ok" || status=1
done

# The library's own targets (fuzz/CMakeLists.txt, one file each, its property
# at its top): images handed in, container files, DIB headers, motion
# records, apply-frame rectangles, call sequences with refused allocations.
# Built with CMake and clang, seeded with inputs the library makes, run
# FUZZ_JOBS (default 2) at a time. A finding leaves its input as
# build/fuzz/<target>-<kind>-*: keep it under tests/regressions/<target>/,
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
  local t=$1 ok=yes
  mkdir -p "$OUT/corpus-$t"
  forget "$t"
  TMPDIR=$SCRATCH "$OUT/targets/${t}_fuzz" "$OUT/corpus-$t" "$OUT/seeds/$t" -max_total_time="$SECONDS_PER_TARGET" \
    -max_len=16384 ${FUZZ_SEED:+-seed=$FUZZ_SEED} -timeout="$TIMEOUT" -report_slow_units="$SLOW" \
    -artifact_prefix="$OUT/$t-" -print_final_stats=1 >"$OUT/$t.log" 2>&1 || ok=no
  report "$t" "$ok"
}
export -f run_lib_target report forget
export OUT SECONDS_PER_TARGET SCRATCH FUZZ_SEED TIMEOUT SLOW
printf '%s\n' "${LIB_TARGETS[@]}" | xargs -P "${FUZZ_JOBS:-2}" -I{} bash -c '. fuzz/findings.sh; run_lib_target {}' || status=1
exit $status
