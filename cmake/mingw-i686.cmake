# Cross build for win32 with mingw-w64, run under Wine: the tests, the tool and
# the benches, with the posix thread model that the test framework needs. The
# DLL itself comes from a build of its own with mingw-i686-dll.cmake (no
# thread runtime), which this build starts.
set(ZRV2_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
