# The x64 product DLL: the win32 thread model, so that no thread runtime is
# linked in, as for the i686 DLL (cmake/mingw-i686-dll.cmake). The win64
# preset builds the DLL with this file in a build of its own (dll/ in the
# preset's build folder); its test programs use cmake/mingw-x86_64.cmake.
set(ZRV2_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-x86_64-common.cmake)
