#!/usr/bin/env bash
# zarvo2's one entry point.
#   ./build.sh          build libzarvo2.so, the i686 and x64 zarvo2.dll and the release archive (build/dist/), show the
#                       tool at work, say where they are
#   ./build.sh test     run every test run: native (with the black-box suite under valgrind),
#                       asan, asan32 (-m32) and win32 under Wine (with the release archive unpacked
#                       and its self-test run), win64 (the x64 DLL) under 64-bit Wine, the
#                       two-thread test under ThreadSanitizer (tsan), the cross-build comparison
#                       of the native, win32 and win64 builds and the file exchange between them,
#                       then every fuzz target briefly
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
  # The x64 DLL (win32 thread model) and its tests (posix), under 64-bit Wine.
  command -v x86_64-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-x86-64-win32)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
  dpkg -s g++-multilib >/dev/null 2>&1 || missing+=(g++-multilib)
  command -v wine >/dev/null || missing+=(wine)
  dpkg -s wine32:i386 >/dev/null 2>&1 || missing+=(wine32:i386)
  [ -x "$WINE64" ] || missing+=(wine64)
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

# Debian's 64-bit Wine loader (/usr/bin/wine starts the 32-bit one).
WINE64=/usr/lib/wine/wine64

# wine_env win32|win64: the build's own prefix (32-bit or 64-bit Wine), set
# up once, its server kept running until wine_stop.
wine_env() {
  local loader=wine
  [ "$1" = win64 ] && loader=$WINE64
  export WINEPREFIX="$ROOT/build/$1/wineprefix" WINEARCH=$1 WINEDEBUG=-all DISPLAY=
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$loader" wineboot -i >/dev/null 2>&1 || true
  fi
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # Start the prefix's services now, detached from our output: a service
  # started by a test would hold the test runner's pipes open.
  "$loader" wineboot </dev/null >/dev/null 2>&1 || true
}

wine_stop() {
  local p
  for p in win32 win64; do WINEPREFIX="$ROOT/build/$p/wineprefix" wineserver -k >/dev/null 2>&1 || true; done
}

build_all() {
  for p in native win32 win64; do
    cmake --preset "$p" >/dev/null
    cmake --build --preset "$p"
  done
  echo
  tools/demo.sh "$ROOT/build/native/bin/zarvo2tool" "$ROOT/build/native/demo"
  echo
  echo "release:        $ROOT/build/dist/zarvo2-$(head -n1 VERSION)-win32.zip"
  echo "release (x64):  $ROOT/build/dist/zarvo2-$(head -n1 VERSION)-win64.zip"
  echo "libzarvo2.so:   $ROOT/build/native/bin/libzarvo2.so"
  echo "zarvo2.dll:     $ROOT/build/win32/bin/zarvo2.dll (i686)"
  echo "zarvo2.dll:     $ROOT/build/win64/bin/zarvo2.dll (x64)"
  echo "zarvo2.bas:     $ROOT/vb/zarvo2.bas"
  echo "zarvo2tool:     $ROOT/build/native/bin/zarvo2tool (and zarvo2tool.exe beside zarvo2.dll)"
}

test_all() {
  local failed=0 runs_ok=0 runs_bad=0
  for p in native asan asan32 win32 win64 tsan; do
    echo "== $p"
    case $p in win32 | win64) wine_env "$p" ;; esac
    if cmake --workflow --preset "$p"; then runs_ok=$((runs_ok + 1)); else failed=1; runs_bad=$((runs_bad + 1)); fi
    if [ "$p" = win64 ]; then
      # The same battery on the three builds, the transcripts held to each
      # other; then container files between them. Each DLL in its own prefix.
      echo "== crossbuild"
      if python3 tests/crossbuild/compare.py --native build/native/bin/crossbuild_driver \
           --win32 build/win32/bin/crossbuild_driver.exe --win64 build/win64/bin/crossbuild_driver.exe \
           --wine64 "$WINE64" --win32-prefix "$ROOT/build/win32/wineprefix" \
           --win64-prefix "$ROOT/build/win64/wineprefix" &&
         python3 tests/crossbuild/exchange.py --native build/native/bin/exchange_driver \
           --win32 build/win32/bin/exchange_driver.exe --win64 build/win64/bin/exchange_driver.exe \
           --wine64 "$WINE64" --win32-prefix "$ROOT/build/win32/wineprefix" \
           --win64-prefix "$ROOT/build/win64/wineprefix"; then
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
