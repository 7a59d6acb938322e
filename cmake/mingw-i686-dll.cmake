# The product DLL: the same cross compiler with the win32 thread model, so no
# thread runtime is linked in (the posix model's static winpthread imports
# functions that Windows XP lacks). The win32 preset builds the DLL with this
# file in a build of its own (dll/ in the preset's build folder); the test
# programs keep the posix compilers of mingw-i686.cmake, which GoogleTest
# needs for std::mutex. The release's self-test, which must load on XP as
# well, is built with this file too (tests/blackbox/selftest).
set(ZRV2_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686-common.cmake)
