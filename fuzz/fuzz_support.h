// What the fuzz targets share: a reader that carves arguments out of the
// input, blocks made at their exact size (so that the sanitizers see every
// access outside them), a scratch folder for files, and the check that names
// a broken property.
//
// Every target is an entry function (fuzz/fuzz_targets.h) that returns
// nullptr when its property holds and otherwise the property that broke. The
// libFuzzer build aborts on it; the test suite replays the inputs under
// tests/regressions/<target>/ through the same functions on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/seams.h"
#include "tests/support/tempdir.h"
#include "zarvo2/zarvo2.h"

namespace zrfuzz {
using Bytes = std::vector<uint8_t>;

// Fails the input with the condition's text and line.
#define ZF_STR2(x) #x
#define ZF_STR(x) ZF_STR2(x)
#define ZF_CHECK(cond)                                                    \
  do {                                                                    \
    if (!(cond)) return __FILE__ ":" ZF_STR(__LINE__) ": " #cond;        \
  } while (0)
// Runs a check of its own (a function returning the same kind of result).
#define ZF_TRY(call)                     \
  do {                                   \
    if (const char* why_ = (call)) return why_; \
  } while (0)

// Takes values from the front of the input; once it runs dry every value is 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t U8() { return n_ ? (--n_, *p_++) : 0; }
  uint16_t U16() { return uint16_t(U8() | U8() << 8); }
  uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
  int32_t I32() { return int32_t(U32()); }
  // A count below limit, small ones more often.
  uint32_t Small(uint32_t limit) {
    if (limit == 0) return 0;
    uint8_t k = U8();
    uint32_t v = k < 128 ? k : k < 192 ? U16() : U32();
    return v % limit;
  }
  Bytes Take(size_t n) {
    n = n < n_ ? n : n_;
    Bytes b(p_, p_ + n);
    p_ += n, n_ -= n;
    return b;
  }
  Bytes Rest() { return Take(n_); }
  size_t Left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

// A block of exactly these bytes (and extra bytes of 0xA5 behind them).
inline MemVar BlockOf(const Bytes& b, size_t extra = 0) {
  MemVar h = tauAllocMemVar(int32_t(b.size() + extra), 1);
  if (!h) return 0;
  auto* p = static_cast<uint8_t*>(tauMemVarPtr(h));
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  if (extra) std::memset(p + b.size(), 0xA5, extra);
  return h;
}
inline Bytes BytesOf(MemVar h) {
  auto* p = static_cast<const uint8_t*>(tauMemVarPtr(h));
  return p ? Bytes(p, p + tauMemVarSize(h)) : Bytes{};
}

// A host buffer of n bytes, filled with a marker, in a block of the
// library's own (which its address tests know without asking the system).
class Buffer {
 public:
  explicit Buffer(size_t n, uint8_t fill = 0x5C) : h_(tauAllocMemVar(int32_t(n), 1)), n_(n) {
    p_ = static_cast<uint8_t*>(tauMemVarPtr(h_));
    if (p_ && n) std::memset(p_, fill, n);
  }
  ~Buffer() { tauFreeMemVar(h_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() { return p_; }
  uint8_t& operator[](size_t i) { return p_[i]; }
  bool ok() const { return p_ != nullptr; }
  Bytes Copy(size_t count) const { return Bytes(p_, p_ + count); }

 private:
  MemVar h_;
  uint8_t* p_;
  size_t n_;
};

// Frees what an input made, also when a check fails half-way.
struct Owned {
  std::vector<MemVar> blocks;
  std::vector<SiloId> silos;
  ~Owned() { Clear(); }
  void Clear() {
    for (SiloId id : silos) zrv2_ReleaseSilo(id);
    for (MemVar h : blocks) tauFreeMemVar(h);
    silos.clear();
    blocks.clear();
  }
  MemVar Keep(MemVar h) {
    if (h) blocks.push_back(h);
    return h;
  }
  void Free(MemVar h) {
    for (auto& b : blocks)
      if (b == h) b = 0;
    tauFreeMemVar(h);
  }
  SiloId Keep(SiloId id) {
    if (id) silos.push_back(id);
    return id;
  }
  void Release(SiloId id) {
    for (auto& s : silos)
      if (s == id) s = 0;
    zrv2_ReleaseSilo(id);
  }
};

// A folder of this process's own for the targets' files, removed at exit.
class Scratch {
 public:
  static std::string File(const char* name) {
    static const zrtest::TempDir dir;
    return dir.File(name);
  }
};

// False when the file could not be written whole (the scratch space is full):
// the input's file steps then have nothing to test.
inline bool WriteBytes(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// The machine's own failures: a full scratch space (or no file descriptor
// left) makes the library's file calls fail, rightly, and must not pass for
// a broken property. True when a file of a megabyte, more than any target
// writes, cannot be written there now through the same platform layer.
inline bool ScratchFailing() {
  const std::string path = Scratch::File("probe.bin");
  plat::FileHandle h = plat::FileCreateAlways(path.c_str());
  if (h == plat::kInvalidFile) return true;
  const Bytes zeros(1 << 20);
  uint32_t written = 0;
  bool ok = plat::FileWrite(h, zeros.data(), uint32_t(zeros.size()), &written) && written == zeros.size();
  ok = plat::FileClose(h) && ok;
  (void)plat::FileDelete(path.c_str());
  return !ok;
}
inline bool FileStatus(StatusCode st) { return st == ST_FILE_OPEN || st == ST_FILE_READ; }

// Before each input: decoder messages are collected, not shown.
inline void Begin() { plat::seam::CaptureMessages(true); }
}  // namespace zrfuzz
