/*
 * Turns library status codes, bad keys and file trouble into thrown Failure texts, and carries the
 * output and memory helpers that go with them. A key travels from LoadKey through ReadFile or the
 * environment to ParseKey, which trims it and leaves the digits to ParseKeyText. Messages and
 * progress go to stderr, since "-" makes stdout a target for data. The shared settings in g steer
 * messages, progress and overwriting, so they must be set before these functions run. Block owns
 * one library memory handle and frees it exactly once, also across moves.
 */
#include "common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zt {

std::string StatusText(int status) {
  struct Entry {
    const char* name;
    int value;
    const char* meaning;
  };
  static const Entry kTable[] = {
#define ZT_STATUS_ENTRY(name, value, text) {#name, value, text},
      ZRV2_STATUS_LIST(ZT_STATUS_ENTRY)
#undef ZT_STATUS_ENTRY
  };
  // The first entry with the value wins; a value not in the list still gives a text, such as
  // "status 999".
  for (const Entry& e : kTable)
    if (e.value == status) return std::string(e.name) + " (" + std::to_string(e.value) + "): " + e.meaning;
  return "status " + std::to_string(status);
}

void Check(int status, const std::string& doing) {
  if (status != ST_OK) throw Failure(doing + ": " + StatusText(status));
}

Settings g;

// Clearing errno first keeps a stale code out of the result. ferror also catches a write that
// failed earlier, whose errno is gone, so EIO stands in. Only the first error is kept.
void FlushStdout() {
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g.stdoutError == 0) g.stdoutError = errno ? errno : EIO;
}

void Note(const std::string& text) {
  if (!g.quiet) std::fprintf(stderr, "zarvo2tool: %s\n", text.c_str());
}

// quiet wins over verbose.
void Detail(const std::string& text) {
  if (g.verbose && !g.quiet) std::fprintf(stderr, "zarvo2tool: %s\n", text.c_str());
}

namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The key's text never appears in a message; only where it came from.
int32_t ParseKey(const std::string& text, const std::string& where) {
  std::string t = Trim(text);
  if (t.empty()) throw Failure(where + " holds no access key");
  int32_t key = 0;
  if (!ParseKeyText(t, &key))
    throw Failure(where + " does not hold a 32-bit number (decimal, or hexadecimal with 0x)");
  return key;
}

}  // namespace

bool ParseKeyText(const std::string& t, int32_t* key) {
  // Decimal or 0x hexadecimal, nothing else: a leading zero is no octal.
  if (t.empty()) return false;
  // "0x" alone is too short to count as hexadecimal and then fails at the x.
  bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  bool negative = !hex && t[0] == '-';
  size_t i = hex ? 2 : (negative ? 1 : 0);
  if (i >= t.size()) return false;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int d = c >= '0' && c <= '9'             ? c - '0'
            : hex && c >= 'a' && c <= 'f'    ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F'    ? c - 'A' + 10
                                             : -1;
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is.
    if (v > UINT32_MAX) return false;
  }
  if (negative) {
    // The magnitude may be one above INT32_MAX, for -2147483648. Unsigned input runs to
    // 4294967295, which gives the same key as -1.
    if (v > 2147483648ull) return false;
    *key = static_cast<int32_t>(-static_cast<int64_t>(v));
    return true;
  }
  *key = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

// The environment comes before the file, and a variable that is set but blank fails instead of
// falling through to it. With neither source the key is 0.
int32_t LoadKey(const KeySource& source) {
  if (!source.env.empty()) {
    const char* v = std::getenv(source.env.c_str());
    if (v == nullptr) throw Failure("environment variable " + source.env + " is not set");
    return ParseKey(v, "environment variable " + source.env);
  }
  if (!source.file.empty()) {
    std::vector<uint8_t> bytes;
    try {
      bytes = ReadFile(source.file, 4096);
    } catch (const Failure& f) {
      throw Failure(std::string("key file: ") + f.what());
    }
    std::string text(bytes.begin(), bytes.end());
    // Only the first line counts; without a newline find gives npos and substr takes the whole
    // text. Trim drops the \r of a CRLF ending.
    return ParseKey(text.substr(0, text.find('\n')), "key file " + source.file);
  }
  return 0;
}

std::vector<uint8_t> ReadFile(const std::string& path, int64_t limit) {
  os::Input in;
  std::string why = in.Open(path);
  std::string name = path == "-" ? "standard input" : path;
  if (!why.empty()) throw Failure("cannot read " + name + ": " + why);
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (in.size() > limit)
    throw Failure(name + " holds " + Bytes(in.size()) + ", more than the " + Bytes(limit) + " this reads");
  std::vector<uint8_t> bytes(static_cast<size_t>(in.size()));
  if (in.ReadAt(0, bytes.data(), bytes.size(), &why) != in.size()) throw Failure("cannot read " + name + ": " + why);
  return bytes;
}

void WriteFile(const std::string& path, const void* data, size_t size, const std::vector<std::string>& inputs) {
  os::Output out;
  std::string name = path == "-" ? "standard output" : path;
  std::string why = out.Open(path, g.force, inputs);
  if (!why.empty()) throw Failure(name + ": " + why);
  // Commit runs only after Write reports no error, and its own failure is reported the same way.
  why = out.Write(data, size);
  if (why.empty()) why = out.Commit();
  if (!why.empty()) throw Failure("cannot write " + name + ": " + why);
}

std::string Bytes(int64_t n) {
  if (n < 10000) return std::to_string(n) + " bytes";
  const char* unit[] = {"kB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = -1;
  // At least one round runs, as n is 10000 or more here, so u is a valid index: 12345678 becomes
  // 12.3 with u = 1, "MB".
  while (v >= 1000 && u < 3) {
    v /= 1000;
    ++u;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%lld bytes (%.1f %s)", static_cast<long long>(n), v, unit[u]);
  return text;
}

Progress::Progress(std::string what, int64_t total)
    : what_(std::move(what)), total_(total), start_(os::Seconds()), enabled_(!g.quiet && os::StderrIsTerminal()) {}

Progress::~Progress() {
  if (shown_) std::fprintf(stderr, "\r%79s\r", "");
}

void Progress::Update(int64_t done) {
  if (!enabled_) return;
  double now = os::Seconds(), elapsed = now - start_;
  // Silent for the first second, then at least a quarter second between lines.
  if (elapsed < 1.0 || now - last_ < 0.25) return;
  last_ = now;
  shown_ = true;
  double rate = static_cast<double>(done) / elapsed;
  char left[32] = "";
  // 250 of 1000 MB after 5 s is 50 MB/s, so 15 s left. The rate test avoids dividing by zero.
  if (rate > 0 && total_ > done) std::snprintf(left, sizeof left, ", %.0f s left", (total_ - done) / rate);
  std::fprintf(stderr, "\r%s: %.1f of %.1f MB, %.1f MB/s%s   ", what_.c_str(), done / 1e6, total_ / 1e6, rate / 1e6,
               left);
  std::fflush(stderr);
}

Block Block::Copy(const void* data, size_t size) {
  if (size > INT32_MAX) throw Failure(Bytes(static_cast<int64_t>(size)) + " do not fit a memory block");
  // A block of at least one byte, so that empty content still has an address.
  Block b(tauAllocMemVar(static_cast<int32_t>(size ? size : 1), 1));
  if (b.handle() == 0)
    throw Failure("out of memory: a block of " + Bytes(static_cast<int64_t>(size)) + " does not fit this process");
  if (size) std::memcpy(b.data(), data, size);
  return b;
}

// The old handle is freed before the new one is taken; without the self test, moving a block onto
// itself would free what it keeps.
Block& Block::operator=(Block&& o) noexcept {
  if (this != &o) {
    if (handle_) tauFreeMemVar(handle_);
    handle_ = o.handle_;
    o.handle_ = 0;
  }
  return *this;
}

Block::~Block() {
  if (handle_) tauFreeMemVar(handle_);
}

uint8_t* Block::data() const { return static_cast<uint8_t*>(tauMemVarPtr(handle_)); }

size_t Block::size() const {
  int32_t s = tauMemVarSize(handle_);
  // A negative size cast straight to size_t would become huge.
  return s > 0 ? static_cast<size_t>(s) : 0;
}

}  // namespace zt
