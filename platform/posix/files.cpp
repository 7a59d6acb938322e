// POSIX files: a table of 32-bit handles over file descriptors.
//
// Handles count up from 1, skip 0 and kInvalidFile, and are not reused while
// the counter has not wrapped, so a closed handle is recognised as invalid.
//
// Sharing. Between handles of this process the Windows rule is applied
// exactly: an open is refused when its access is not allowed by the share
// mode of a handle already open on the same file, or when its own share mode
// does not allow the access such a handle holds. Query-only handles neither
// check nor count. Towards other processes the share mode becomes a flock()
// lock on the handle's open file description: "others may neither read nor
// write" takes an exclusive lock, every other readable or writable handle a
// shared lock, so an exclusive handle and any other handle exclude each other
// (advisory: only programs that lock the same way are kept out). Delete and
// replace are refused while a handle holds either file, as they are on
// Windows, where our handles never allow deletion.
// 64-bit sizes and offsets on 32-bit builds too: a file of 2 GB or more
// must not look missing.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
constexpr unsigned kRead = kFileRead, kWrite = kFileWrite;

struct Entry {
  int fd;
  unsigned access;  // kRead | kWrite; 0 for a query-only handle
  unsigned share;   // what others may do meanwhile
  dev_t dev;
  ino_t ino;
};
struct Table {
  std::unordered_map<FileHandle, Entry> byHandle;
  FileHandle next = 1;
};
Table& T() {
  static Table* t = new Table;  // outlives every static destructor
  return *t;
}

FileHandle NewHandle() {
  Table& t = T();
  for (;;) {
    FileHandle h = t.next++;
    if (t.next == kInvalidFile) t.next = 1;
    if (h != 0 && h != kInvalidFile && !t.byHandle.count(h)) return h;
  }
}

Entry* Find(FileHandle h) {
  auto it = T().byHandle.find(h);
  return it == T().byHandle.end() ? nullptr : &it->second;
}

// read() and write() take at most SSIZE_MAX at once, which a 32-bit build
// would exceed with a large count.
size_t Chunk(uint32_t left) { return left > (1u << 30) ? (1u << 30) : left; }

// The Windows sharing rule against every handle of this process on the file.
bool SharingAllows(const struct stat& st, unsigned access, unsigned share) {
  if (access == 0) return true;
  for (const auto& [h, e] : T().byHandle) {
    if (e.access == 0 || e.dev != st.st_dev || e.ino != st.st_ino) continue;
    if ((access & ~e.share) != 0 || (e.access & ~share) != 0) return false;
  }
  return true;
}

bool HeldByAnyHandle(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  for (const auto& [h, e] : T().byHandle)
    if (e.access != 0 && e.dev == st.st_dev && e.ino == st.st_ino) return true;
  // Another process's handle, by its lock.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// Takes the lock and the table entry for a freshly opened descriptor, or
// closes it. Only regular files are files here (a directory or a pipe would
// open on POSIX where Windows refuses or blocks).
FileHandle Register(int fd, unsigned access, unsigned share) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SharingAllows(st, access, share)) {
    close(fd);
    return 0;
  }
  // Only a lock that another handle holds refuses the open; a file system
  // without flock() (some network mounts) just goes unguarded.
  if (access != 0 && flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    return 0;
  }
  FileHandle h = NewHandle();
  T().byHandle[h] = Entry{fd, access, share, st.st_dev, st.st_ino};
  return h;
}
}  // namespace

bool FileStat(const char* path, uint32_t* size, uint32_t* high) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  // A folder exists and holds no bytes, as _stat reports it on Windows.
  const uint64_t bytes = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  if (size) *size = uint32_t(bytes);
  if (high) *high = uint32_t(bytes >> 32);
  return true;
}

FileHandle FileOpenExisting(const char* path, int access, int share) {
  if (!path) return 0;
  unsigned a = AccessBits(access);
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // never create; never wait on a pipe
  if (a == (kRead | kWrite)) flags |= O_RDWR;
  else if (a == kWrite) flags |= O_WRONLY;
#ifdef O_PATH
  else if (a == 0) flags = O_PATH | O_CLOEXEC;  // queries need no permission to read
#endif
  else flags |= O_RDONLY;
  int fd = open(path, flags);
  if (fd < 0) return 0;
  if (a != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // No write permission for anyone: read-only, also for root, as on Windows.
  struct stat st;
  if ((a & kWrite) && (fstat(fd, &st) != 0 || (st.st_mode & 0222) == 0)) {
    close(fd);
    return 0;
  }
  return Register(fd, a, ShareBits(share));
}

FileHandle FileCreateAlways(const char* path) {
  if (!path) return kInvalidFile;
  // Emptied only once the file is ours: a file another handle holds stays
  // as it is, as under Windows' sharing rule.
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return kInvalidFile;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FileHandle h = Register(fd, kRead | kWrite, 0);
  if (h == 0) return kInvalidFile;
  // A file without any write permission is read-only, whoever asks (root
  // could open it): Windows refuses to replace a read-only file.
  struct stat st;
  if (fstat(Find(h)->fd, &st) != 0 || (st.st_mode & 0222) == 0 || ftruncate(Find(h)->fd, 0) != 0) {
    FileClose(h);
    return kInvalidFile;
  }
  return h;
}

bool FileRead(FileHandle h, void* buffer, uint32_t count, uint32_t* got) {
  uint32_t done = 0;
  Entry* e = Find(h);
  bool ok = e && (e->access & kRead) && (buffer || count == 0);
  uint32_t wanted = count;
  if (ok) seam::detail::ReadLimit(&wanted);
  while (ok && done < wanted) {
    ssize_t n = read(e->fd, static_cast<char*>(buffer) + done, Chunk(wanted - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    done += uint32_t(n);
  }
  if (got) *got = done;
  return ok && done == count;
}

bool FileWrite(FileHandle h, const void* buffer, uint32_t count, uint32_t* written) {
  uint32_t done = 0;
  Entry* e = Find(h);
  bool ok = e && (e->access & kWrite) && (buffer || count == 0);
  uint32_t wanted = count;
  if (ok) {
    switch (seam::detail::WriteOutcome(&wanted)) {
      case 1: ok = false; break;
      case 2: break;  // wanted is now the shortened count
      default: wanted = count; break;
    }
  }
  while (ok && done < wanted) {
    ssize_t n = write(e->fd, static_cast<const char*>(buffer) + done, Chunk(wanted - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += uint32_t(n);
  }
  if (written) *written = done;
  return ok && done == count;
}

bool FileSeek(FileHandle h, uint32_t position) {
  Entry* e = Find(h);
  // As SetFilePointer without a high part: 2^31 and above is a negative move.
  if (!e || position > 0x7FFFFFFFu) return false;
  if (e->access == 0) return true;  // nothing reads or writes through it
  return lseek(e->fd, off_t(position), SEEK_SET) == off_t(position);
}

bool FileSizeOf(FileHandle h, uint32_t* low, uint32_t* high) {
  Entry* e = Find(h);
  struct stat st;
  if (!e || fstat(e->fd, &st) != 0) return false;
  if (low) *low = uint32_t(uint64_t(st.st_size));
  if (high) *high = uint32_t(uint64_t(st.st_size) >> 32);
  return true;
}

bool FileClose(FileHandle h) {
  auto it = T().byHandle.find(h);
  if (it == T().byHandle.end()) return false;
  int fd = it->second.fd;
  T().byHandle.erase(it);
  return close(fd) == 0;  // releases the lock with the descriptor
}

bool FileDelete(const char* path) {
  if (!path || HeldByAnyHandle(path)) return false;
  return unlink(path) == 0;
}
}  // namespace plat
