// zarvo2tool's system services: files in and out, the terminal, the clock,
// the environment and the Windows command line.
#include "os.h"

#include "common.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#include <io.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zt::os {

// Gives the tool one interface to files, folders, terminals and the environment, written once for
// Windows and once for POSIX. Input makes any source readable at arbitrary offsets, copying
// standard input to a temporary file when it is not a regular file. Output writes to a new file
// beside the target, which replaces the target only in Commit; an Output destroyed without a
// successful Commit leaves the target as it was. The order is therefore Open, Write as often as
// needed, Commit. Functions that return a string give an empty one for success and the reason
// otherwise.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// Ignores the case of ASCII letters, so "A.BMP" ends with ".bmp". Other bytes must match exactly.
bool EndsWith(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = name[name.size() - suffix.size() + i], b = suffix[i];
    if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != (b >= 'A' && b <= 'Z' ? b + 32 : b)) return false;
  }
  return true;
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened or
// joined with a name.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of(
#if defined(_WIN32)
      "/\\:"
#else
      "/"
#endif
  );
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  // A drive's colon belongs to the folder: "C:x" gives "C:".
  return path.substr(0, slash + (path[slash] == ':' ? 1 : 0));
}
}  // namespace

#if defined(_WIN32)
// ---- Windows ----------------------------------------------------------------

namespace {
// The system allocates the message, so it is copied and then released with LocalFree. Its final
// period and line break are removed because callers put the text inside their own sentences.
std::string Reason(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : "system error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}
// Has to run before any other system call that could replace the thread's last error.
std::string LastReason() { return Reason(GetLastError()); }
HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t I(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

// Reads until n bytes are there or the input ends, so a count below n means the end. A pipe whose
// writer has closed reports an error, which is treated as a normal end here.
bool ReadAll(HANDLE h, void* data, DWORD n, DWORD* got) {
  *got = 0;
  while (*got < n) {
    DWORD r = 0;
    if (!::ReadFile(h, static_cast<char*>(data) + *got, n - *got, &r, nullptr)) {
      DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return true;
      return false;
    }
    if (r == 0) return true;
    *got += r;
  }
  return true;
}

bool WriteAll(HANDLE h, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n) {
    // WriteFile takes a 32-bit count, so large buffers go out in pieces of up to 16 MiB; 40 MiB
    // takes 16, 16 and 8. A write of 0 bytes counts as failure, or the loop would not end.
    DWORD chunk = n > (1u << 24) ? (1u << 24) : static_cast<DWORD>(n), w = 0;
    if (!::WriteFile(h, p, chunk, &w, nullptr) || w == 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

bool Identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) { return GetFileInformationByHandle(h, info) != 0; }

// Access 0 asks only for the file's attributes and so works without permission to read it. The
// backup flag lets folders be opened as well.
bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = Identity(h, info);
  CloseHandle(h);
  return ok;
}

// Volume and file index together identify a file, so two spellings of a path or two hard links
// compare as equal.
bool Same(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Only the whole name counts: "nul" matches in any case, "nul.txt" does not.
bool IsDeviceName(const std::string& path) {
  std::string p;
  for (char c : path) p += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return p == "NUL" || p == "CON" || p.rfind("\\\\.\\", 0) == 0;
}
}  // namespace

// The handle of standard input is borrowed and stays open; files and the temporary copy are
// closed.
Input::~Input() {
  if (owned_ && handle_ != -1) CloseHandle(H(handle_));
}

std::string Input::Open(const std::string& path) {
  name_ = path;
  if (path == "-") {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (GetFileType(in) == FILE_TYPE_DISK) {
      LARGE_INTEGER zero{}, here{}, size{};
      // Moving by zero only asks for the position. If 30 of 100 bytes have been consumed already,
      // base_ is 30 and size_ is 70.
      if (SetFilePointerEx(in, zero, &here, FILE_CURRENT) && GetFileSizeEx(in, &size)) {
        // Offsets count from where standard input stands; reopen by handle
        // would lose that, so it is read through a copy only when it is a pipe.
        handle_ = I(in);
        size_ = size.QuadPart - here.QuadPart;
        base_ = here.QuadPart;
        return "";
      }
    }
    char dir[MAX_PATH + 1], file[MAX_PATH + 1];
    if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "zt", 0, file))
      return "cannot make a temporary copy of standard input: " + LastReason();
    // GetTempFileNameA has already created this file. It is opened again so that the system
    // deletes it when the handle closes, however the program ends.
    HANDLE t = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (t == INVALID_HANDLE_VALUE) return "cannot make a temporary copy of standard input: " + LastReason();
    // Stored before the copying starts, so the destructor closes the handle if a later step
    // returns an error.
    handle_ = I(t);
    owned_ = true;
    std::vector<char> chunk(1 << 20);
    for (;;) {
      DWORD got = 0;
      if (!ReadAll(in, chunk.data(), static_cast<DWORD>(chunk.size()), &got))
        return "cannot read standard input: " + LastReason();
      if (got == 0) break;
      if (!WriteAll(t, chunk.data(), got)) return "cannot make a temporary copy of standard input: " + LastReason();
      size_ += got;
    }
    return "";
  }
  // Attributes are looked up first because opening a folder would fail with a less helpful reason.
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return "no such file";
    return Reason(e);
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return "is a directory";
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastReason();
  handle_ = I(h);
  owned_ = true;
  LARGE_INTEGER size{};
  // Only disk files have a size to ask for; for other devices size_ becomes 0.
  if (GetFileType(h) == FILE_TYPE_DISK && !GetFileSizeEx(h, &size)) return LastReason();
  size_ = size.QuadPart;
  return "";
}

// Returns the bytes read, fewer than n only at the end of the input, or -1 with *error set. It
// moves the handle's single file pointer, so two reads on one Input must not run at the same time.
int64_t Input::ReadAt(int64_t offset, void* data, size_t n, std::string* error) {
  LARGE_INTEGER at;
  at.QuadPart = base_ + offset;
  if (!SetFilePointerEx(H(handle_), at, nullptr, FILE_BEGIN)) {
    *error = LastReason();
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    DWORD want = n - done > (1u << 24) ? (1u << 24) : static_cast<DWORD>(n - done), got = 0;
    if (!ReadAll(H(handle_), static_cast<char*>(data) + done, want, &got)) {
      *error = LastReason();
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

// Without a Commit the temporary file is removed. It has to be closed first, since it was opened
// without sharing and could not be deleted while open.
Output::~Output() {
  if (stdout_ || handle_ == -1) return;
  CloseHandle(H(handle_));
  if (!done_ && !temp_.empty()) DeleteFileA(temp_.c_str());
}

std::string Output::Open(const std::string& path, bool force, const std::vector<std::string>& inputs) {
  name_ = path;
  if (path == "-") {
    stdout_ = true;
    handle_ = I(GetStdHandle(STD_OUTPUT_HANDLE));
    // Text already printed through stdio must leave its buffer before bytes are written directly
    // to the handle, or the two would appear in the wrong order.
    FlushStdout();
    return "";
  }
  // Compared by identity and before anything is created, so an input is recognised under another
  // name and even -f does not allow it to be replaced.
  BY_HANDLE_FILE_INFORMATION out{};
  bool exists = IdentityOf(path, &out);
  for (const std::string& in : inputs) {
    BY_HANDLE_FILE_INFORMATION i{};
    bool have = in == "-" ? Identity(GetStdHandle(STD_INPUT_HANDLE), &i) : IdentityOf(in, &i);
    if (exists && have && Same(i, out)) return "is the input itself; name another output";
  }
  // A device is written directly. temp_ stays empty, which tells Commit and the destructor that
  // there is nothing to rename or delete.
  if (IsDeviceName(path)) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "cannot open: " + LastReason();
    handle_ = I(h);
    return "";
  }
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return "is a directory";
    if (!force) return "already exists; give -f to replace it";
    // The attributes of the file being replaced are kept for Commit to restore.
    mode_ = static_cast<int>(attrs);
  }
  target_ = path;
  for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
    temp_ = path + "." + std::to_string(n % 1000000) + ".zt-new";
    // CREATE_NEW fails on an existing name instead of overwriting it, and the loop then tries the
    // next number. Any other error ends the search.
    HANDLE h = CreateFileA(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = I(h);
      return "";
    }
    if (GetLastError() != ERROR_FILE_EXISTS) {
      std::string why = LastReason();
      // No file was created, so no name may remain that looks like one to delete.
      temp_.clear();
      return "cannot create a file in " + DirectoryOf(path) + ": " + why;
    }
  }
}

std::string Output::Write(const void* data, size_t n) {
  if (!WriteAll(H(handle_), data, n)) return LastReason();
  return "";
}

std::string Output::Commit() {
  if (stdout_) return "";
  if (temp_.empty()) {
    CloseHandle(H(handle_));
    handle_ = -1;
    done_ = true;
    return "";
  }
  // If this fails the handle is still open, and the destructor closes it and removes the temporary
  // file.
  if (!FlushFileBuffers(H(handle_))) return LastReason();
  CloseHandle(H(handle_));
  // From here the destructor does nothing, so a failed move has to delete the temporary file
  // itself.
  handle_ = -1;
  DWORD keep = mode_ >= 0 ? static_cast<DWORD>(mode_) : 0;
  // A read-only target cannot be replaced, so the attribute is lifted for the move. It is put back
  // if the move fails and, through mode_, once it has succeeded.
  if (keep & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(target_.c_str(), keep & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::string why = LastReason();
    if (keep & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(target_.c_str(), keep);
    DeleteFileA(temp_.c_str());
    return why;
  }
  if (mode_ >= 0) SetFileAttributesA(target_.c_str(), keep);
  done_ = true;
  return "";
}

// False means only that path is not a folder. An empty or unreadable folder returns true and adds
// nothing to files.
bool ListFolder(const std::string& path, const std::string& suffix, std::vector<std::string>* files) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
  std::vector<std::string> names;
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = found.cFileName;
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && EndsWith(n, suffix)) names.push_back(n);
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) files->push_back(path + "\\" + n);
  return true;
}

bool StderrIsTerminal() {
  DWORD mode;
  // The call succeeds only for a console, so a redirected stream gives false.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StdoutIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void SetDefaultEnv(const char* name, const char* value) {
  char probe[2];
  // Only the variable's existence matters: a value too long for the probe returns the size it
  // needs, which is not 0.
  if (GetEnvironmentVariableA(name, probe, sizeof probe) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
    SetEnvironmentVariableA(name, value);
}

// Returns the reason for a refusal, or an empty string. args is replaced only when every argument
// could be converted, and stays untouched otherwise.
std::string AnsiArguments(std::vector<std::string>& args) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return "";
  std::vector<std::string> out;
  std::string refusal;
  for (int i = 0; i < n && refusal.empty(); ++i) {
    BOOL lossy = FALSE;
    // The first call measures, including the final zero byte, and the second converts. Without the
    // no-best-fit flag a character could silently turn into a similar one and name a different
    // file.
    int len = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], -1, nullptr, 0, nullptr, &lossy);
    std::string a(len > 0 ? static_cast<size_t>(len) : 1, '\0');
    if (len > 0) WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], -1, a.data(), len, nullptr, &lossy);
    a.resize(std::strlen(a.c_str()));
    if (lossy)
      refusal = "argument " + std::to_string(i) + " (\"" + a + "\") holds characters that the ANSI code page " +
                std::to_string(GetACP()) + " cannot express; the library takes file names in that code page only";
    out.push_back(a);
  }
  LocalFree(wide);
  if (refusal.empty()) args = out;
  return refusal;
}

#else
// ---- POSIX --------------------------------------------------------------------

namespace {
std::string Reason(int e) { return std::strerror(e); }

// Device and inode together identify a file, whatever path or hard link led to it.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

Input::~Input() {
  if (owned_ && handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::string Input::Open(const std::string& path) {
  name_ = path;
  struct stat st;
  if (path == "-") {
    // A regular file is read in place from its present position. Anything else, such as a pipe,
    // cannot be read at offsets and is copied first.
    if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
      off_t here = ::lseek(0, 0, SEEK_CUR);
      if (here >= 0) {
        handle_ = 0;
        base_ = here;
        size_ = st.st_size - here;
        return "";
      }
    }
    std::FILE* t = std::tmpfile();
    if (t == nullptr) return "cannot make a temporary copy of standard input: " + Reason(errno);
    // The duplicate keeps the unnamed file alive after the stream is closed, leaving a plain
    // descriptor for pread and close.
    int fd = ::dup(fileno(t));
    std::fclose(t);  // the copy is unnamed: it goes when fd closes
    if (fd < 0) return "cannot make a temporary copy of standard input: " + Reason(errno);
    handle_ = fd;
    owned_ = true;
    std::vector<char> chunk(1 << 20);
    for (;;) {
      ssize_t got = ::read(0, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return "cannot read standard input: " + Reason(errno);
      if (got == 0) break;
      // write may take only part of a chunk, so the rest is offered again until all of it is
      // stored.
      for (ssize_t done = 0; done < got;) {
        ssize_t w = ::write(fd, chunk.data() + done, static_cast<size_t>(got - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return "cannot make a temporary copy of standard input: " + Reason(errno);
        done += w;
      }
      size_ += got;
    }
    return "";
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? "no such file" : Reason(errno);
  // Stored before the checks below, so the destructor closes the descriptor when one of them
  // fails.
  handle_ = fd;
  owned_ = true;
  if (::fstat(fd, &st) != 0) return Reason(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (S_ISREG(st.st_mode)) {
    size_ = st.st_size;
  } else {
    // fstat gives no useful size for a block device, but seeking to its end does. Where seeking is
    // impossible, as with a FIFO, size_ is 0.
    off_t end = ::lseek(fd, 0, SEEK_END);
    size_ = end > 0 ? end : 0;
  }
  return "";
}

int64_t Input::ReadAt(int64_t offset, void* data, size_t n, std::string* error) {
  size_t done = 0;
  while (done < n) {
    // pread takes the position as an argument and leaves the descriptor's own offset alone. With
    // base_ 30, reading at offset 10 starts at byte 40 of the file.
    ssize_t got = ::pread(static_cast<int>(handle_), static_cast<char*>(data) + done, n - done,
                          static_cast<off_t>(base_ + offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = Reason(errno);
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

Output::~Output() {
  if (stdout_ || handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  if (!done_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::string Output::Open(const std::string& path, bool force, const std::vector<std::string>& inputs) {
  name_ = path;
  struct stat out;
  // stat follows links, so a link whose target is missing counts as not existing here.
  bool exists = ::stat(path.c_str(), &out) == 0;
  for (const std::string& in : inputs) {
    struct stat i;
    bool have = in == "-" ? ::fstat(0, &i) == 0 : ::stat(in.c_str(), &i) == 0;
    if (!have) continue;
    if (path == "-") {
      struct stat o;
      // Only regular files are compared, as a terminal may well be both standard input and
      // standard output.
      if (::fstat(1, &o) == 0 && S_ISREG(o.st_mode) && SameFile(i, o))
        return "standard output is the input itself; name another output";
    } else if (exists && SameFile(i, out)) {
      return "is the input itself; name another output";
    }
  }
  if (path == "-") {
    stdout_ = true;
    handle_ = 1;
    FlushStdout();
    return "";
  }
  // A link is followed: its target is what gets replaced, the link stays.
  target_ = path;
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char resolved[PATH_MAX];
    if (exists && ::realpath(path.c_str(), resolved)) {
      target_ = resolved;
    } else {
      // The target of a dangling link is still to be created. Its text is relative to the link's
      // folder: "out/a" pointing to "b" gives "out/b". readlink adds no terminator, hence the byte
      // held back.
      ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
      if (n > 0) {
        resolved[n] = '\0';
        target_ = resolved[0] == '/' ? std::string(resolved) : DirectoryOf(path) + "/" + resolved;
      }
    }
  }
  if (exists) {
    if (S_ISDIR(out.st_mode)) return "is a directory";
    struct stat null;
    // /dev/null holds nothing that could be lost, so it needs no -f.
    bool isNull = S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 && SameFile(null, out);
    if (!force && !isNull) return "already exists; give -f to replace it";
    if (!S_ISREG(out.st_mode)) {
      // A device or a FIFO receives the bytes; it is never replaced.
      int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return "cannot open: " + Reason(errno);
      handle_ = fd;
      return "";
    }
    mode_ = static_cast<int>(out.st_mode & 07777);
    owner_ = out.st_uid;
    group_ = out.st_gid;
  } else {
    // The mask can be read only by setting it, so it is changed and restored at once. A mask of
    // 022 gives a new file mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = static_cast<int>(0666 & ~mask);
  }
  std::string dir = DirectoryOf(target_);
  std::string base = target_.substr(target_.find_last_of('/') == std::string::npos ? 0 : target_.find_last_of('/') + 1);
  // The temporary file is placed in the target's folder because rename cannot cross file systems.
  // "out/a" gives "out/.a.XXXXXX", whose last six characters mkstemp replaces.
  std::string pattern = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return "cannot create a file in " + dir + ": " + Reason(errno);
  temp_ = name.data();
  handle_ = fd;
  return "";
}

std::string Output::Write(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = ::write(static_cast<int>(handle_), p, n > (1u << 30) ? (1u << 30) : n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as EIO rather than tried again forever.
    if (w <= 0) return Reason(w < 0 ? errno : EIO);
    p += w;
    n -= static_cast<size_t>(w);
  }
  return "";
}

std::string Output::Commit() {
  if (stdout_) return "";
  int fd = static_cast<int>(handle_);
  if (temp_.empty()) {
    // A device: what fsync refuses (EINVAL, ENOTSUP) is no failure of ours.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) return Reason(errno);
    // Cleared before close so that the destructor cannot close the same number a second time.
    handle_ = -1;
    done_ = true;
    if (::close(fd) != 0) return Reason(errno);
    return "";
  }
  // mkstemp creates the file for its owner alone, so the mode chosen in Open is applied here.
  if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0) return Reason(errno);
  // Only root may give a file to another owner. A failure is ignored, and the file then keeps the
  // owner it has.
  if (owner_ >= 0 && ::geteuid() == 0) (void)!::fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
  // The content reaches the disk before the rename does; otherwise a crash could leave the
  // target's name on an incomplete file.
  if (::fsync(fd) != 0) return Reason(errno);
  handle_ = -1;
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temp_.c_str());
    return Reason(e);
  }
  // rename swaps the file in one step, so other programs see either the old content or the new.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    ::unlink(temp_.c_str());
    return Reason(e);
  }
  done_ = true;
  // Syncing the folder makes the rename itself durable. Its failure is not reported, since the new
  // file is already in place.
  int dirfd = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  return "";
}

bool ListFolder(const std::string& path, const std::string& suffix, std::vector<std::string>* files) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      struct stat f;
      // stat follows links, so a link to a regular file is listed, while folders and devices with
      // a matching name are left out.
      if (EndsWith(n, suffix) && ::stat((path + "/" + n).c_str(), &f) == 0 && S_ISREG(f.st_mode)) names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) files->push_back(path + "/" + n);
  return true;
}

bool StderrIsTerminal() { return ::isatty(2) != 0; }
bool StdoutIsTerminal() { return ::isatty(1) != 0; }

// The last argument 0 keeps a value that is already set, even an empty one.
void SetDefaultEnv(const char* name, const char* value) { ::setenv(name, value, 0); }

std::string AnsiArguments(std::vector<std::string>&) { return ""; }

#endif

}  // namespace zt::os
