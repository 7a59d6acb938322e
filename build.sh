#!/usr/bin/env bash
# zarvo2's one entry point.
#   ./build.sh          build libzarvo2.so, zarvo2.dll and the release archive (build/dist/), show the
#                       tool at work, say where they are
#   ./build.sh test     run every test run: native (with the black-box suite under valgrind),
#                       asan, asan32 (-m32) and win32 under Wine (with the release archive unpacked
#                       and its self-test run), the two-thread test under ThreadSanitizer (tsan),
#                       the cross-build comparison of the native and win32 builds, then every
#                       fuzz target briefly
# On a fresh Debian machine it first installs what is missing (as root).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD

need_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v g++ >/dev/null || missing+=(g++)
  command -v python3 >/dev/null || missing+=(python3)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  [ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
  command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
  # The DLL itself: the win32 thread model, no thread runtime.
  command -v i686-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-i686-win32)
  dpkg -s g++-multilib >/dev/null 2>&1 || missing+=(g++-multilib)
  command -v wine >/dev/null || missing+=(wine)
  dpkg -s wine32:i386 >/dev/null 2>&1 || missing+=(wine32:i386)
  command -v valgrind >/dev/null || missing+=(valgrind)
  command -v clang++ >/dev/null || missing+=(clang)
  dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
  printf '%s\n' "${missing[@]}"
}

install_missing() {
  local missing
  missing=$(need_packages)
  [ -z "$missing" ] && return 0
  echo "== installing: $(echo $missing)"
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages ($(echo $missing)); run as root or install them" >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

wine_env() {
  export WINEPREFIX="$ROOT/build/win32/wineprefix" WINEARCH=win32 WINEDEBUG=-all DISPLAY=
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
  fi
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # Start the prefix's services now, detached from our output: a service
  # started by a test would hold the test runner's pipes open.
  wineboot </dev/null >/dev/null 2>&1 || true
}

wine_stop() { WINEPREFIX="$ROOT/build/win32/wineprefix" wineserver -k >/dev/null 2>&1 || true; }

build_all() {
  for p in native win32; do
    cmake --preset "$p" >/dev/null
    cmake --build --preset "$p"
  done
  echo
  tools/demo.sh "$ROOT/build/native/bin/zarvo2tool" "$ROOT/build/native/demo"
  echo
  echo "release:        $ROOT/build/dist/zarvo2-$(head -n1 VERSION)-win32.zip"
  echo "libzarvo2.so:   $ROOT/build/native/bin/libzarvo2.so"
  echo "zarvo2.dll:     $ROOT/build/win32/bin/zarvo2.dll"
  echo "zarvo2.bas:     $ROOT/vb/zarvo2.bas"
  echo "zarvo2tool:     $ROOT/build/native/bin/zarvo2tool (and zarvo2tool.exe beside zarvo2.dll)"
}

test_all() {
  local failed=0 runs_ok=0 runs_bad=0
  for p in native asan asan32 win32 tsan; do
    echo "== $p"
    if [ "$p" = win32 ]; then wine_env; fi
    if cmake --workflow --preset "$p"; then runs_ok=$((runs_ok + 1)); else failed=1; runs_bad=$((runs_bad + 1)); fi
    if [ "$p" = win32 ]; then
      # The same battery on both builds, the transcripts held to each other.
      echo "== crossbuild"
      if python3 tests/crossbuild/compare.py --native build/native/bin/crossbuild_driver \
           --win32 build/win32/bin/crossbuild_driver.exe; then
        runs_ok=$((runs_ok + 1))
      else
        failed=1
        runs_bad=$((runs_bad + 1))
      fi
      wine_stop
    fi
  done
  # Every fuzz target for a bounded time (ZRV2_FUZZ_SECONDS each, two at a
  # time); the inputs they found are replayed by the suites above.
  echo "== fuzz"
  if FUZZ_JOBS=2 FUZZ_SEED="${ZRV2_FUZZ_SEED:-1}" bash fuzz/run.sh "${ZRV2_FUZZ_SECONDS:-30}"; then
    runs_ok=$((runs_ok + 1))
  else
    failed=1
    runs_bad=$((runs_bad + 1))
  fi
  echo
  echo "runs: $runs_ok passed, $runs_bad failed"
  return $failed
}

install_missing
case "${1:-build}" in
  build) build_all ;;
  test) test_all ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
