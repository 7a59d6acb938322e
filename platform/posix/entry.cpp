// The shared library's load and unload: the same sequences as DllMain.
#include "frame/lifecycle.h"

__attribute__((constructor)) static void zr_OnLoad() { zr_ProcessAttach(); }
__attribute__((destructor)) static void zr_OnUnload() { zr_ProcessDetach(); }
