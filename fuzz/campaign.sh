#!/usr/bin/env bash
# A long fuzzing campaign. Builds and seeds every target (a one-second
# fuzz/run.sh), then fuzzes them for the hours given on the cores given
# (libFuzzer's fork mode), keeping going past findings. With at least as many
# cores as targets all run at once, the cores shared out among them; with
# fewer, the targets take turns, each fuzzed for its share of the
# core-hours. Every input that runs longer than FUZZ_TIMEOUT seconds (default
# 10) is a timeout, one longer than FUZZ_SLOW seconds (default 2) a slow unit;
# crashes, leaks and out-of-memory inputs are the other findings. The summary
# counts each kind per target, and every finding is kept under
# tests/regressions/<target>/, where every test run replays it (the codec's
# two targets keep theirs in build/fuzz). Corpora grow in
# build/fuzz/corpus-<target>. FUZZ_OUT names another folder than build/fuzz
# (so that a campaign and the CI step can run side by side). Exits 1 when
# there was any finding.
#   fuzz/campaign.sh [hours, default 8] [cores, default all] [targets..., default all]
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/findings.sh
HOURS=${1:-8}
CORES=${2:-$(nproc)}
shift $(( $# > 2 ? 2 : $# ))
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(decode roundtrip image silofile dib motion applyframe edits)
OUT=${FUZZ_OUT:-build/fuzz}
export FUZZ_OUT=$OUT
TIMEOUT=${FUZZ_TIMEOUT:-10}
SLOW=${FUZZ_SLOW:-2}

FUZZ_JOBS=$CORES bash fuzz/run.sh 1 >/dev/null || true  # builds everything; its findings are its own
# Only this campaign's findings are counted.
for t in "${TARGETS[@]}"; do
  for kind in "${FINDING_KINDS[@]}"; do rm -f "$OUT/$t-$kind"-*; done
done

SCRATCH=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && SCRATCH=/dev/shm
n=${#TARGETS[@]}
if [ "$CORES" -ge "$n" ]; then
  per=$(( CORES / n )) parallel=$n
  seconds=$(awk -v h="$HOURS" 'BEGIN { printf "%d", h * 3600 }')
else
  per=1 parallel=$CORES
  seconds=$(awk -v h="$HOURS" -v c="$CORES" -v n="$n" 'BEGIN { printf "%d", h * 3600 * c / n }')
fi
echo "campaign: ${#TARGETS[@]} targets, $parallel at a time, fork $per, ${seconds}s each, timeout ${TIMEOUT}s, slow ${SLOW}s"

fuzz_one() {
  local t=$1 bin len corpora
  case $t in
    decode|roundtrip) bin="$OUT/${t}_fuzz"; corpora=("$OUT/corpus-$t"); len=33512 ;;
    *) bin="$OUT/targets/${t}_fuzz"; corpora=("$OUT/corpus-$t" "$OUT/seeds/$t"); len=16384 ;;
  esac
  mkdir -p "$OUT/corpus-$t"
  TMPDIR=$SCRATCH "$bin" "${corpora[@]}" -fork="$per" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -timeout="$TIMEOUT" -report_slow_units="$SLOW" -max_total_time="$seconds" -max_len="$len" \
    -artifact_prefix="$OUT/$t-" >"$OUT/campaign-$t.log" 2>&1 || true
}
export -f fuzz_one
export OUT per seconds TIMEOUT SLOW SCRATCH
printf '%s\n' "${TARGETS[@]}" | xargs -P "$parallel" -I{} bash -c 'fuzz_one {}'

# Executions reached (the last status line of each fork run) and findings.
total=0 execs=0
for t in "${TARGETS[@]}"; do
  last=$(grep -E '^#[0-9]+: cov:' "$OUT/campaign-$t.log" | tail -1 || true)
  ran=${last%%:*}
  ran=${ran#\#}
  execs=$((execs + ${ran:-0}))
  # The fork runner's own tally of the inputs its jobs died on.
  tally=$(grep -oE 'oom/timeout/crash: [0-9]+/[0-9]+/[0-9]+' <<<"$last" || true)
  counts=$(count_findings "$OUT" "$t")
  total=$((total + $(findings_total "$counts")))
  echo "$t: ${ran:-0} executions; findings: $counts${tally:+ ($tally)}"
  case $t in decode|roundtrip) ;; *) keep_findings "$OUT" "$t" "tests/regressions/$t" ;; esac
done
echo "all: $execs executions, $total findings"
[ "$total" -eq 0 ]
