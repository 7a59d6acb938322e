#!/usr/bin/env bash
# Builds the codec's fuzzers with clang and libFuzzer (ASan + UBSan) and runs
# each for a bounded time.
#   fuzz/run.sh [seconds per target]      default 60
# Builds and corpora go to build/fuzz/. The last line of each run gives the
# executions reached; a crash leaves its input in build/fuzz/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-60}
OUT=build/fuzz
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
  if ! "$OUT/${t}_fuzz" "$OUT/corpus-$t" -max_total_time="$SECONDS_PER_TARGET" -max_len=33512 \
      -artifact_prefix="$OUT/$t-" -print_final_stats=1 >"$log" 2>&1; then
    status=1
    tail -40 "$log"
  fi
  grep -E '^Done [0-9]+ runs|stat::number_of_executed_units|cov:' "$log" | tail -3
done
exit $status
