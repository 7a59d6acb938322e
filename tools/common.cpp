#include "common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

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
  for (const Entry& e : kTable)
    if (e.value == status) return std::string(e.name) + " (" + std::to_string(e.value) + "): " + e.meaning;
  return "status " + std::to_string(status);
}

void Check(int status, const std::string& doing) {
  if (status != ST_OK) throw Failure(doing + ": " + StatusText(status));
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
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 0);
  if (errno != 0 || end == t.c_str() || *end != '\0' || v < INT32_MIN || v > UINT32_MAX)
    throw Failure(where + " does not hold a 32-bit number (decimal, or hexadecimal with 0x)");
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

}  // namespace

int32_t LoadKey(const KeySource& source) {
  if (!source.env.empty()) {
    const char* v = std::getenv(source.env.c_str());
    if (v == nullptr) throw Failure("environment variable " + source.env + " is not set");
    return ParseKey(v, "environment variable " + source.env);
  }
  if (!source.file.empty()) {
    std::ifstream in(source.file, std::ios::binary);
    if (!in) throw Failure("cannot read key file " + source.file + ": " + std::strerror(errno));
    std::string line;
    std::getline(in, line);
    return ParseKey(line, "key file " + source.file);
  }
  return 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw Failure("cannot open " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  int error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (error) throw Failure("cannot read " + path + ": " + std::strerror(error));
  return bytes;
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  if (path == "-") {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // no LF -> CR LF in binary content
#endif
    if (size != 0 && std::fwrite(data, 1, size, stdout) != size) throw Failure("cannot write to standard output");
    if (std::fflush(stdout) != 0) throw Failure("cannot write to standard output");
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Failure("cannot create " + path + ": " + std::strerror(errno));
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw Failure("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Block Block::Copy(const void* data, size_t size) {
  if (size > INT32_MAX) throw Failure("more than 2 GiB do not fit a memory block");
  // A block of at least one byte, so that empty content still has an address.
  Block b(tauAllocMemVar(static_cast<int32_t>(size ? size : 1), 1));
  if (b.handle() == 0) throw Failure("out of memory: " + std::to_string(size) + " bytes");
  if (size) std::memcpy(b.data(), data, size);
  return b;
}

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
  return s > 0 ? static_cast<size_t>(s) : 0;
}

}  // namespace zt
