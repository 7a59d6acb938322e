// zarvo2tool: what the commands share. The tool reaches the library only
// through its exported interface, as a host program does.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "zarvo2/zarvo2.h"

namespace zt {

// A failure that ends the command: main prints "zarvo2tool: CMD: what()"
// on one line and exits with 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "ST_ACCESS_DENIED (132): the access key is refused"; "status 77" for a
// value outside the table.
std::string StatusText(int status);

// Throws Failure("<doing>: <StatusText>") unless status is ST_OK.
void Check(int status, const std::string& doing);

// Where the access key comes from. Never from the command line: process
// lists show arguments.
struct KeySource {
  std::string env;   // name of an environment variable holding the key
  std::string file;  // a file whose first line is the key
};

// The key as a 32-bit value (decimal, or hexadecimal with 0x); 0 when no
// source is given. Error messages name the source, never its content.
int32_t LoadKey(const KeySource& source);

std::vector<uint8_t> ReadFile(const std::string& path);
// Writes to path, or to standard output when path is "-".
void WriteFile(const std::string& path, const void* data, size_t size);
bool FileExists(const std::string& path);

// A memory block from the library (tauAllocMemVar), freed on scope exit.
class Block {
 public:
  Block() = default;
  explicit Block(MemVar handle) : handle_(handle) {}
  // A block holding a copy of the bytes.
  static Block Copy(const void* data, size_t size);
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  Block(Block&& o) noexcept : handle_(o.handle_) { o.handle_ = 0; }
  Block& operator=(Block&& o) noexcept;
  ~Block();

  MemVar handle() const { return handle_; }
  uint8_t* data() const;
  size_t size() const;
  MemVar release() {
    MemVar h = handle_;
    handle_ = 0;
    return h;
  }

 private:
  MemVar handle_ = 0;
};

// Little-endian fields of the library's byte layouts.
inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline int16_t I16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- the commands ---------------------------------------------------------

struct InfoOptions {
  std::vector<std::string> files;
  KeySource key;
};
// Returns the exit code: 0, or 1 when a file is missing, damaged or refused.
int RunInfo(const InfoOptions& o);

struct PackOptions {
  std::string data;      // segment 1 content
  std::string output;    // the container file to write
  std::string segment0;  // optional segment 0 content
  std::string name;
  bool compress = false;
  int blockSize = 0;     // 0: the library's default
  KeySource key;
};
int RunPack(const PackOptions& o);

struct UnpackOptions {
  std::string file;
  std::string output = "-";
  int segment = 1;
  KeySource key;
};
int RunUnpack(const UnpackOptions& o);

// The motion defaults; the help text and the README quote them.
constexpr int32_t kDefaultTolerance = 30;
constexpr int32_t kDefaultStatLimit = 10;
constexpr int32_t kDefaultStopLimit = 2147483647;  // never stop early
constexpr int32_t kDefaultWeights[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

struct MotionOptions {
  std::string frameA, frameB;
  std::vector<std::string> watch;   // "top,bottom,left,right" in 1/10000
  std::vector<std::string> ignore;  // likewise, painted not watched after watch
  int32_t tolerance = kDefaultTolerance;
  int32_t statLimit = kDefaultStatLimit;
  int32_t stopLimit = kDefaultStopLimit;
  std::string weights;              // "w0,...,w9"; empty: the defaults
  std::string map;                  // where to write the change map
};
int RunMotion(const MotionOptions& o);

}  // namespace zt
