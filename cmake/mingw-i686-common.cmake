# What both i686 toolchain files share; each sets ZRV2_MINGW_THREADS (posix or
# win32, the compilers' thread model) before including this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${ZRV2_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${ZRV2_MINGW_THREADS})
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
