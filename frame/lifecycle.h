// Start-up and shut-down of the library (process attach and detach).
#pragma once

#include <cstdint>

namespace zr {
void LibraryStartup();
void LibraryShutdown();
int16_t OsTypeFrom(uint32_t platformId, uint32_t major, uint32_t minor);
// exeGetFileVersion: capacity is the buffer's string length on entry.
int16_t GetFileVersionText(const char* path, char* buffer);
// The library's version text ("" when there is none).
const char* VersionText();
}  // namespace zr

// Called by the platform's entry point (DllMain / the loader's constructor).
extern "C" void zr_ProcessAttach();
extern "C" void zr_ProcessDetach();
