// zarvo2tool: what the commands share. The tool reaches the library only
// through its exported interface, as a host program does.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "os.h"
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

// A wrong command line: main prints it like a Failure and exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What every command shares: where messages go and whether outputs that
// exist may be replaced.
struct Settings {
  bool quiet = false;    // -q: errors only
  bool verbose = false;  // -v: detail
  bool force = false;    // -f: replace existing outputs
  int stdoutError = 0;   // the first failed write to standard output (errno)
};

// Flushes standard output, keeping the reason of its first failure.
void FlushStdout();
extern Settings g;

// A note for the user on standard error, unless -q.
void Note(const std::string& text);
// Detail on standard error, with -v only.
void Detail(const std::string& text);

// Where the access key comes from. Never from the command line: process
// lists show arguments.
struct KeySource {
  std::string env;   // name of an environment variable holding the key
  std::string file;  // a file whose first line is the key
  bool given() const { return !env.empty() || !file.empty(); }
};

// The key as a 32-bit value (decimal, or hexadecimal with 0x); 0 when no
// source is given. Error messages name the source, never its content.
int32_t LoadKey(const KeySource& source);
// The key's text: decimal (leading zeros stay decimal) or 0x hexadecimal;
// false for anything else or a value outside 32 bits.
bool ParseKeyText(const std::string& text, int32_t* key);

// A whole file (or standard input) in memory, for small inputs: frames, the
// key file. limit bounds what is read; beyond it the read is refused.
std::vector<uint8_t> ReadFile(const std::string& path, int64_t limit);
// A whole output at once, under the rules of os::Output.
void WriteFile(const std::string& path, const void* data, size_t size, const std::vector<std::string>& inputs);

// Bytes done, rate and time left on a terminal's standard error, for work
// that lasts over a second; nothing elsewhere or with -q.
class Progress {
 public:
  Progress(std::string what, int64_t total);
  ~Progress();
  void Update(int64_t done);

 private:
  std::string what_;
  int64_t total_;
  double start_, last_ = 0;
  bool shown_ = false, enabled_;
};

std::string Bytes(int64_t n);  // "1234 bytes (1.2 MB)"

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
  bool brief = false;
  bool json = false;
};
// Returns the exit code: 0, or 1 when a file is missing, damaged or refused.
int RunInfo(const InfoOptions& o);
// Checks each file completely: 0 when all are whole, 1 otherwise.
int RunTest(const InfoOptions& o);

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
  std::string segment0;  // also write segment 0 here
  int segment = 1;
  bool salvage = false;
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
  std::string overlay;              // where to write frame B with the changes marked
};
int RunMotion(const MotionOptions& o);

struct ScanOptions {
  std::vector<std::string> frames;  // in order; consecutive pairs are compared
  MotionOptions motion;             // thresholds, weights, rectangles
  std::string plot;                 // SVG of the index over the sequence
};
int RunMotionScan(const ScanOptions& o);

}  // namespace zt
