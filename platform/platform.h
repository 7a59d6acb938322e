// The library's only door to the operating system. Everything outside
// platform/ is portable logic over these calls; the win32 half maps them onto
// the real Windows calls, the POSIX half gives the same results with POSIX.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zarvo2/types.h"

namespace plat {

// ---- global memory blocks -------------------------------------------------
// Blocks allocated here are fixed: locking yields the same address for the
// block's whole life. Foreign blocks (from the host or the clipboard) may be
// movable; they are reached only through Lock and sized through Size.

MemVar GlobalAllocBlock(uint32_t size, bool zeroed);  // 0 on failure
void* GlobalLockBlock(MemVar h);                      // nullptr when h is no block
void GlobalUnlockBlock(MemVar h);
uint32_t GlobalSizeBlock(MemVar h);                   // 0 for an invalid handle
bool GlobalShrinkInPlace(MemVar h, uint32_t newSize); // never moves; refuses growth
void GlobalFreeBlock(MemVar h);
// Gives back to the system what the layer keeps of freed blocks for reuse
// (win32 keeps the last few large ones warm); the library's shut-down.
void ReleaseParkedBlocks();

// Makes a block out of memory that some other allocator owns (a host string),
// so that it can travel as a MemVar. Freeing such a block only forgets it.
// On win32 the address is the handle.
MemVar AdoptForeignBlock(void* address, uint32_t size);

// ---- address tests ---------------------------------------------------------
bool IsReadable(const void* p, size_t n);  // true when n == 0
bool IsWritable(void* p, size_t n);        // true when n == 0

// ---- files -------------------------------------------------------------------
// File handles are the host's ZrFile values (pointer-sized in the x64 DLL),
// never 0 for an open file.
using FileHandle = ZrFile;
constexpr FileHandle kInvalidFile = FileHandle(~FileHandle(0));

// _stat: success and size, its low 32 bits in *size and the rest in *high.
bool FileStat(const char* path, uint32_t* size, uint32_t* high = nullptr);
// The host's access and share codes as read and write bits. access: 0 read,
// 1 write, 2 read/write, other none. share (what others may do meanwhile):
// 0 or 64 read and write, 32 read, 48 write, anything else none.
inline constexpr unsigned kFileRead = 1, kFileWrite = 2;
inline constexpr unsigned AccessBits(int access) {
  return access == 0 ? kFileRead : access == 1 ? kFileWrite : access == 2 ? kFileRead | kFileWrite : 0;
}
inline constexpr unsigned ShareBits(int share) {
  return share == 0 || share == 64 ? kFileRead | kFileWrite : share == 32 ? kFileRead : share == 48 ? kFileWrite : 0;
}
// Opens existing files only, with the access and share codes above.
FileHandle FileOpenExisting(const char* path, int access, int share);  // 0 on failure
FileHandle FileCreateAlways(const char* path);                         // kInvalidFile on failure
// Read and write return true only when all count bytes moved; *got and
// *written always receive the bytes that did (a read past the end places
// what was there). Seek refuses positions of 2^31 and above.
bool FileRead(FileHandle h, void* buffer, uint32_t count, uint32_t* got);
bool FileWrite(FileHandle h, const void* buffer, uint32_t count, uint32_t* written);
bool FileSeek(FileHandle h, uint32_t position);
bool FileSizeOf(FileHandle h, uint32_t* low, uint32_t* high = nullptr);  // the size's two 32-bit halves
bool FileClose(FileHandle h);
bool FileDelete(const char* path);

// Saves size bytes as the whole content of the file that path names, as
// creating it afresh (FileCreateAlways) and writing would, except that an
// existing file is replaced only by a complete new one: the bytes go to a
// temporary beside the file the path ends at (a symbolic link's target),
// reach the disk, and then take its place, keeping its permissions. A target
// that is no regular file (a device, a pipe) is written directly, and so is
// one whose folder takes no temporary. On every failure the target is as it
// was (except when written directly) and no temporary is left.
enum class SaveResult {
  Saved,
  CannotCreate,  // refused as the direct create would refuse it, or not put in place
  WriteFailed,   // a write or the flush to the disk failed
};
SaveResult FileSaveWhole(const char* path, const void* data, uint32_t size);
// The temporary's name for a file named name (length characters): short, the
// same for every save of that file, and of a form no user would choose.
constexpr size_t kSaveTempNameLength = 13;
void SaveTempName(const char* name, size_t length, bool ignoreCase, char out[kSaveTempNameLength + 1]);

// ---- modules and versions ---------------------------------------------------
// Full path of this library's own file ("zarvo2.dll" on win32).
bool OwnModulePath(char* buffer, size_t capacity);
// Loads the named module, writes its full path (at most capacity characters,
// always terminated within capacity + 1 bytes), releases it again.
bool ModulePath(const char* moduleName, char* buffer, size_t capacity);
// The file's version resource: size (0 when none), contents, and a query of
// a value by its sub-block name ("\\" or "\\StringFileInfo\\...").
uint32_t FileVersionInfoSize(const char* path);
bool FileVersionInfo(const char* path, uint32_t size, void* data);
bool VersionQueryValue(const void* data, const char* subBlock, const void** value, uint32_t* length);

struct OsVersion {
  uint32_t platformId, major, minor, build;
};
OsVersion GetOsVersion();

bool DiskFreeBytes(const char* path, uint64_t* freeToCaller);

// ---- clock -------------------------------------------------------------------
struct CalendarTime {
  int year;   // years since 1900
  int month;  // 0..11
  int day;    // 1..31
  int hour, minute, second;
};
uint32_t TickCount();
int64_t TimeNow();  // seconds since 1970
bool UtcTime(int64_t t, CalendarTime* out);
bool LocalTime(int64_t t, CalendarTime* out);

// ANSI upper case of a zero-terminated text, in place.
void ToUpperAnsi(char* text);

// ---- clipboard and windows ----------------------------------------------------
constexpr uint32_t kClipboardDib = 8;  // CF_DIB
bool ClipboardOpen(ZrWindow owner);
bool ClipboardClose();
uint32_t ClipboardFirstFormat();  // EnumClipboardFormats(0): 0 when empty
bool ClipboardEmpty();
bool ClipboardHasFormat(uint32_t format);
MemVar ClipboardData(uint32_t format);  // the clipboard's own block, 0 when none

bool IsWindowHandle(ZrWindow window);
intptr_t SendWindowMessage(ZrWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- work meter -----------------------------------------------------------------
// Loops whose length comes from a header field rather than from the bytes of a
// block (the rows of a frame) report the passes they are about to make, so
// that a test can see that a call's work stays within the bytes it touches.
// One addition; the library calls it only inside the export lock.
void CountWork(uint64_t passes);

// ---- messages -------------------------------------------------------------------
// Where a message box goes, by the environment variable ZRV2_MESSAGES, read
// each time one is due: "box" (also unset, empty or unknown), "stderr",
// "debug" (the debugger's output), "none"; case does not matter.
enum class MessageRoute { Box, Stderr, Debug, None };
MessageRoute ParseMessageRoute(const char* setting);
// The one line a routed message becomes: "caption: text" and a line end.
// Returns the length it needs (without the terminator); writes at most
// capacity - 1 characters and a terminator.
size_t FormatMessageLine(const char* text, const char* caption, char* buffer, size_t capacity);
// A box with one OK button and no owner, routed as above (POSIX: a box is the
// message sink, standard error, and so is "debug").
void ShowMessage(const char* text, const char* caption);

// ---- worker threads ---------------------------------------------------------------
// Threads of the platform's own (win32: CreateThread; the DLL has no thread
// runtime). A worker touches only memory its starter handed it; it never takes
// the library lock and never allocates through this layer.

// Processors this process may run on; at least 1.
unsigned ProcessorCount();
// What a worker runs: run(job) once, on the new thread. The job belongs to the
// starter and must outlive the thread.
struct ThreadJob {
  void (*run)(ThreadJob* job);
};
using ThreadHandle = uintptr_t;
// 0 when no thread could be started (nothing then runs the job). The thread
// may be one that ran an earlier job (win32 keeps workers parked for a while
// between jobs); each handle is joined once.
ThreadHandle StartThread(ThreadJob* job);
// Waits until the thread has returned from its job, then releases it (or
// leaves it parked for the next job).
void JoinThread(ThreadHandle thread);

// ---- the library lock ------------------------------------------------------------
// One recursive lock makes the exports take turns, whatever thread calls
// them (win32: a critical section; POSIX: a recursive mutex; no thread
// runtime). Nothing that waits on another thread runs under it: message
// boxes wait until the calling thread leaves it, and a call that sends to
// another thread's window runs with it left (LibraryLockReleased).
void LockLibrary();
void UnlockLibrary();  // the outermost unlock shows the boxes that waited
// Leaves the lock wholly when the calling thread holds it, returning how deep
// it held it (0 when it held none); Resume takes it again that deep.
unsigned SuspendLibraryLock();
void ResumeLibraryLock(unsigned depth);
// ShowMessage, at once when the calling thread holds no lock, otherwise as
// soon as it leaves it. The texts must outlive the call (literals).
void ShowMessageUnlocked(const char* text, const char* caption);

// The lock left for the life of the object, and taken again after.
class LibraryLockReleased {
 public:
  LibraryLockReleased() : depth_(SuspendLibraryLock()) {}
  ~LibraryLockReleased() { ResumeLibraryLock(depth_); }
  LibraryLockReleased(const LibraryLockReleased&) = delete;
  LibraryLockReleased& operator=(const LibraryLockReleased&) = delete;

 private:
  unsigned depth_;
};

}  // namespace plat
