# The product DLL: the same cross compiler with the win32 thread model, so no
# thread runtime is linked in (the posix model's static winpthread imports
# functions that Windows XP lacks). The win32 preset builds the DLL with this
# file in a build of its own (dll/ in the preset's build folder); the test
# programs keep the posix compilers of mingw-i686.cmake, which GoogleTest
# needs for std::mutex. The release's self-test, which must load on XP as
# well, is built with this file too (tests/blackbox/selftest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
