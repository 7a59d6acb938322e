// PLACEHOLDER: POSIX files, replaced when the file layer lands.
#include "platform/platform.h"
namespace plat {
bool FileStat(const char*, uint32_t*) { return false; }
FileHandle FileOpenExisting(const char*, int, int) { return 0; }
FileHandle FileCreateAlways(const char*) { return kInvalidFile; }
bool FileRead(FileHandle, void*, uint32_t, uint32_t* got) { *got = 0; return false; }
bool FileWrite(FileHandle, const void*, uint32_t, uint32_t* w) { *w = 0; return false; }
bool FileSeek(FileHandle, uint32_t) { return false; }
bool FileSizeOf(FileHandle, uint32_t*) { return false; }
bool FileClose(FileHandle) { return false; }
bool FileDelete(const char*) { return false; }
bool FileReplace(const char*, const char*) { return false; }
}
