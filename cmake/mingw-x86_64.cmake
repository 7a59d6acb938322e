# Cross build for Windows x64 with mingw-w64, run under 64-bit Wine: the
# tests, the tool and the benches, with the posix thread model that the test
# framework needs. The DLL comes from a build of its own with
# mingw-x86_64-dll.cmake, which this build starts.
set(ZRV2_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-x86_64-common.cmake)
# Debian's 64-bit loader; /usr/bin/wine starts the 32-bit one first.
find_program(ZRV2_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(ZRV2_WINE64 NAMES wine64 wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZRV2_WINE64})
