#include "bitmap/dib.h"

#include <cstring>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "platform/platform.h"

namespace zr {
namespace {
// A locked view of a block that may come from outside (and so may be
// movable): unlocked again when the view goes.
struct Locked {
  explicit Locked(MemVar h) : handle(h), bytes(LockBlock(h)), size(bytes ? BlockSize(h) : 0) {}
  ~Locked() {
    if (bytes) plat::GlobalUnlockBlock(handle);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  MemVar handle;
  uint8_t* bytes;
  uint32_t size;
};

constexpr int64_t kMaxBlock = 0x7FFFFFFF;

// The size rule over a header that lies wholly inside its block. Computed in
// 64 bits: a size no block can have means the header is nonsense, and gives 0
// (biSizeImage is then left alone).
int64_t MeasureHeader(uint8_t* h) {
  uint16_t bits = Rd16(h + kBiBitCount);
  uint32_t clrUsed = Rd32(h + kBiClrUsed);
  // The colour count and the table size are 16-bit quantities.
  uint16_t colours = uint16_t(clrUsed);
  if (colours == 0) colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  int64_t table = uint16_t(4u * colours);

  uint32_t compression = Rd32(h + kBiCompression);
  if (compression == kBiRle8 || compression == kBiRle4) {
    int64_t total = kDibHeaderSize + table + Rd32(h + kBiSizeImage);
    return total <= kMaxBlock ? total : 0;
  }

  int64_t width = Rd32s(h + kBiWidth);
  int64_t height = Rd32s(h + kBiHeight);
  if (width < 0) return 0;
  if (height < 0) height = -height;  // top-down: the same rows in the other order
  int64_t row = (width * bits + 31) / 32 * 4;  // below 2^46
  if (height != 0 && row > kMaxBlock / height) return 0;
  int64_t image = row * height;
  int64_t total = kDibHeaderSize + table + image;
  if (total > kMaxBlock) return 0;
  Wr32(h + kBiSizeImage, uint32_t(image));
  return total;
}

int64_t Measure(const Locked& dib) {
  if (!dib.bytes || dib.size < 4) return 0;
  if (Rd32(dib.bytes) != kDibHeaderSize) return 4;
  if (dib.size < kDibHeaderSize) return 0;  // a 40-byte header cut short by its block
  return MeasureHeader(dib.bytes);
}

MemVar CopyOf(const uint8_t* source, uint32_t size) {
  MemVar h = 0;
  uint8_t* p = AllocPlain(size, &h);
  if (p && size) std::memcpy(p, source, size);
  return h;
}
}  // namespace

int32_t DibSize(MemVar dib) {
  if (!dib) return 0;
  Locked view(dib);
  return int32_t(Measure(view));
}

MemVar MakeDuplicateDib(MemVar dib) {
  if (!dib) return 0;
  Locked view(dib);
  int64_t size = Measure(view);
  if (size == 0 || size > view.size) return 0;
  return CopyOf(view.bytes, uint32_t(size));
}

MemVar DibCopy(MemVar block) {
  if (!block) return 0;
  Locked view(block);
  if (!view.bytes) return 0;
  return CopyOf(view.bytes, view.size);
}
}  // namespace zr
