// DIB headers: any block given to zrv2_DibSize, zrv2_MakeDuplicateDib and
// zrv2_DibCopy. Property: nothing is read outside the block; the size is the
// size rule worked out long-hand here from the header's fields (0 for what no
// block can hold, 4 for a block that does not start with 40), and the only
// byte the measure changes is biSizeImage, set to the rows' bytes exactly
// when the rule says so; the duplicate is exactly that many of the block's
// bytes, or no block when the DIB claims more than its block holds; the copy
// is the whole block. Nothing leaks.
#include "frame/bytes.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace zrfuzz {
namespace {
struct Rule {
  int64_t size = 0;
  bool setsImageSize = false;
  uint32_t imageSize = 0;
};

Rule SizeRule(const Bytes& b) {
  Rule r;
  if (b.size() < 4) return r;
  if (zr::Rd32(b.data()) != 40) return Rule{4};
  if (b.size() < 40) return r;
  const uint8_t* h = b.data();
  const uint32_t bits = zr::Rd16(h + 14), clrUsed = zr::Rd32(h + 32), compression = zr::Rd32(h + 16);
  uint32_t colours = clrUsed % 65536;
  if (colours == 0) colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  const int64_t table = (4 * int64_t(colours)) % 65536;
  const int64_t limit = 0x7FFFFFFF;
  if (compression == 1 || compression == 2) {
    const int64_t total = 40 + table + zr::Rd32(h + 20);
    return Rule{total <= limit ? total : 0};
  }
  const int64_t width = zr::Rd32s(h + 4);
  int64_t height = zr::Rd32s(h + 8);
  if (width < 0) return r;
  if (height < 0) height = -height;
  const int64_t row = (width * bits + 31) / 32 * 4;
  // Compared in floating point, which holds every product up to the limit
  // exactly and cannot wrap above it.
  if (40.0 + double(table) + double(row) * double(height) > double(limit)) return r;
  const int64_t image = row * height;
  return Rule{40 + table + int64_t(image), true, uint32_t(image)};
}
}  // namespace

const char* Dib(const uint8_t* data, size_t size) {
  Begin();
  Owned own;
  const int64_t live = plat::seam::LiveBlocks();
  ZF_CHECK(zrv2_DibSize(0) == 0 && zrv2_MakeDuplicateDib(0) == 0 && zrv2_DibCopy(0) == 0);
  MemVar block = own.Keep(BlockOf(Bytes(data, data + size)));
  ZF_CHECK(block != 0);
  // The block as the memory manager sizes it.
  const Bytes original = BytesOf(block);

  const Rule rule = SizeRule(original);
  Bytes measured = original;
  if (rule.setsImageSize) zr::Wr32(measured.data() + 20, rule.imageSize);
  ZF_CHECK(zrv2_DibSize(block) == rule.size);
  ZF_CHECK(BytesOf(block) == measured);
  // Measuring again finds the same.
  ZF_CHECK(zrv2_DibSize(block) == rule.size && BytesOf(block) == measured);

  MemVar duplicate = own.Keep(zrv2_MakeDuplicateDib(block));
  if (rule.size == 0 || rule.size > int64_t(original.size())) {
    ZF_CHECK(duplicate == 0);
  } else {
    ZF_CHECK(duplicate != 0);
    const Bytes d = BytesOf(duplicate);
    ZF_CHECK(d.size() >= size_t(rule.size));
    ZF_CHECK(std::equal(measured.begin(), measured.begin() + rule.size, d.begin()));
  }
  ZF_CHECK(BytesOf(block) == measured);

  MemVar copy = own.Keep(zrv2_DibCopy(block));
  ZF_CHECK(copy != 0);
  ZF_CHECK(BytesOf(copy) == BytesOf(block));
  own.Free(copy);
  own.Free(duplicate);
  own.Free(block);
  ZF_CHECK(plat::seam::LiveBlocks() == live);
  return nullptr;
}
}  // namespace zrfuzz

ZRFUZZ_TARGET(zrfuzz::Dib)
