#!/usr/bin/env bash
# A long fuzzing campaign on every core. Builds and seeds every target (a
# one-second fuzz/run.sh), then fuzzes all of them at once, the cores shared
# out among them (libFuzzer's fork mode), for the hours given, keeping going
# past findings. Corpora grow in build/fuzz/corpus-<target>; findings are left
# as build/fuzz/<target>-crash-* (keep them under tests/regressions/<target>/).
#   fuzz/campaign.sh [hours, default 8] [cores, default all] [targets..., default all]
set -euo pipefail
cd "$(dirname "$0")/.."
HOURS=${1:-8}
CORES=${2:-$(nproc)}
shift $(( $# > 2 ? 2 : $# ))
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(decode roundtrip image silofile dib motion applyframe edits)
OUT=build/fuzz
SECONDS_TOTAL=$(awk -v h="$HOURS" 'BEGIN { printf "%d", h * 3600 }')

FUZZ_JOBS=$CORES bash fuzz/run.sh 1 >/dev/null || true  # builds everything; findings show below

SCRATCH=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && SCRATCH=/dev/shm
per=$(( CORES / ${#TARGETS[@]} ))
[ "$per" -ge 1 ] || per=1
for t in "${TARGETS[@]}"; do
  case $t in
    decode|roundtrip) bin="$OUT/${t}_fuzz"; corpora=("$OUT/corpus-$t"); len=33512 ;;
    *) bin="$OUT/targets/${t}_fuzz"; corpora=("$OUT/corpus-$t" "$OUT/seeds/$t"); len=16384 ;;
  esac
  mkdir -p "$OUT/corpus-$t"
  TMPDIR=$SCRATCH "$bin" "${corpora[@]}" -fork="$per" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$SECONDS_TOTAL" -max_len="$len" -artifact_prefix="$OUT/$t-" >"$OUT/campaign-$t.log" 2>&1 &
done
wait || true

# Executions reached: the last status line of each fork run.
for t in "${TARGETS[@]}"; do
  last=$(grep -E '^#[0-9]+: cov:' "$OUT/campaign-$t.log" | tail -1 || true)
  crashes=$(find "$OUT" -maxdepth 1 -name "$t-crash-*" | wc -l)
  echo "$t: ${last%% cov:*} executions, $crashes crash inputs"
done
