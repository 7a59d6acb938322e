# Cross build for win32 with mingw-w64, run under Wine: the tests, the tool and
# the benches, with the posix thread model that the test framework needs. The
# DLL itself comes from a build of its own with mingw-i686-dll.cmake (no
# thread runtime), which this build starts.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# Every machine the host runs on has SSE2, so the DLL takes it as its baseline:
# wide moves for the codec's copies and vector code wherever the compiler finds
# it. The library does no floating point, so no result changes with it, and
# mingw realigns the stack for functions that need it, whatever the caller's.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
