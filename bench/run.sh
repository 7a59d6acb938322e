#!/usr/bin/env bash
# Builds the native preset with the benchmarks and runs the codec, motion and
# whole-road benches, one table each.
#   bench/run.sh [repeats] [build dir]      defaults: 9, build/native
# With ZRV2_BENCH_WIN32=<win32 build dir configured with -DZRV2_BENCH=ON>,
# also builds that and runs the three under Wine (WINEPREFIX as for the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
REPEATS=${1:-9}
BUILD=${2:-build/native}
cmake --preset native -B "$BUILD" -DZRV2_BENCH=ON >/dev/null
cmake --build "$BUILD" -j4 --target codec_bench motion_bench road_bench >/dev/null
for b in codec_bench motion_bench road_bench; do
  echo "== native $b"
  "$BUILD/bin/$b" "$REPEATS"
  echo
done
if [[ -n "${ZRV2_BENCH_WIN32:-}" ]]; then
  cmake --build "$ZRV2_BENCH_WIN32" -j4 --target codec_bench motion_bench road_bench >/dev/null
  for b in codec_bench motion_bench road_bench; do
    echo "== win32 (Wine) $b"
    wine "$ZRV2_BENCH_WIN32/bin/$b.exe" "$REPEATS" </dev/null 2>/dev/null | tr -d '\r'
    echo
  done
fi
