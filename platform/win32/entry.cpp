// The DLL's entry point: process attach and detach run the library's start-up
// and shut-down; thread notifications are ignored.
#include <windows.h>

#include "frame/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) zr_ProcessAttach();
  if (reason == DLL_PROCESS_DETACH) zr_ProcessDetach();
  return TRUE;
}
