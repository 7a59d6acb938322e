# The i686 toolchain with mingw-w64's win32 thread model: programs built with
# it carry no thread runtime, so they import nothing that Windows XP SP3
# lacks (the posix model's runtime brings GetTickCount64, a Vista function).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
