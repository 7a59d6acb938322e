/*
 * Converts between the container prefix a record works with and the scrambled copy inside its
 * image, and finds, sizes and trims the image block. The record's prefix stays in plain form:
 * WriteImagePrefix refreshes the data offsets, copies the prefix into the image and scrambles only
 * that copy, and ReadImagePrefix undoes the scramble on a copy of its own. Image sizes come from
 * SegCount and the StoredSize fields, so a changed descriptor must be put back before anything is
 * trimmed or written out.
 */
#include "container/prefix.h"

#include <cstring>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "platform/platform.h"

namespace zr {
SegDescriptor GetDesc(const uint8_t* pfx, int seg) {
  const uint8_t* d = pfx + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE * seg;
  return {Rd32s(d + ZRV2_DESC_DATA_OFFSET), Rd32s(d + ZRV2_DESC_STORED_SIZE), Rd32s(d + ZRV2_DESC_CONTENT_SIZE),
          Rd16(d + ZRV2_DESC_SEG_TAG), Rd16s(d + ZRV2_DESC_BLOCK_SIZE)};
}

void PutDesc(uint8_t* pfx, int seg, const SegDescriptor& v) {
  uint8_t* d = pfx + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE * seg;
  Wr32(d + ZRV2_DESC_DATA_OFFSET, uint32_t(v.DataOffset));
  Wr32(d + ZRV2_DESC_STORED_SIZE, uint32_t(v.StoredSize));
  Wr32(d + ZRV2_DESC_CONTENT_SIZE, uint32_t(v.ContentSize));
  Wr16(d + ZRV2_DESC_SEG_TAG, v.SegTag);
  Wr16(d + ZRV2_DESC_BLOCK_SIZE, uint16_t(v.BlockSize));
}

// Works in place, as the write position never passes the read position. Leading and trailing
// spaces go and inner runs become one, so "  a   b " turns into "a b". Other white space is kept.
void NormaliseName(char* text) {
  char* out = text;
  const char* in = text;
  while (*in == ' ') ++in;
  bool pendingSpace = false;
  for (; *in; ++in) {
    if (*in == ' ') {
      pendingSpace = true;
      continue;
    }
    // The space is written only once another character follows, which is what drops trailing ones.
    if (pendingSpace) *out++ = ' ';
    pendingSpace = false;
    *out++ = *in;
  }
  *out = 0;
}

void StampNow(uint8_t* pfx) {
  plat::CalendarTime t{};
  // If the time cannot be converted, the stamp is 1 January 1970, 00:00:00.
  if (!plat::UtcTime(plat::TimeNow(), &t)) t = plat::CalendarTime{70, 0, 1, 0, 0, 0};
  // The year counts from 1900, but values below 70 are taken as 20xx: 99 gives 1999, 100 gives
  // 2000 and 5 gives 2005.
  int year = t.year < 70 ? t.year + 2000 : t.year + 1900;
  pfx[ZRV2_PFX_STAMP_MONTH] = uint8_t(t.month + 1);
  pfx[ZRV2_PFX_STAMP_DAY] = uint8_t(t.day);
  Wr16(pfx + ZRV2_PFX_STAMP_YEAR, uint16_t(year));
  pfx[ZRV2_PFX_STAMP_HOUR] = uint8_t(t.hour);
  pfx[ZRV2_PFX_STAMP_MINUTE] = uint8_t(t.minute);
  pfx[ZRV2_PFX_STAMP_SECOND] = uint8_t(t.second);
  pfx[ZRV2_PFX_STAMP_ZERO] = 0;
}

void NewRandomWords(uint8_t* pfx) {
  // A tick of 0x11223344 becomes 0x11332244. The low half 0x2244 is stored as 8772; the high half
  // 0x1133 is 4403, which word() raises to 12595.
  uint32_t t = plat::TickCount();
  // The tick's two middle bytes exchanged, then split into halves.
  uint32_t v = (t & 0xFF0000FFu) | ((t >> 8) & 0xFF) << 16 | ((t >> 16) & 0xFF) << 8;
  // Results lie in 8192 .. 32768 and so are never 0, a value that would switch the scramble off.
  // For example 0xFFFF is read as -1, becomes 1 and ends as 8193.
  auto word = [](uint32_t half) {
    int32_t w = int16_t(uint16_t(half));
    if (w < 0) w = -w;
    if (w < 8192) w += 8192;
    return uint16_t(w);
  };
  Wr16(pfx + ZRV2_PFX_RANDOM_A, word(v & 0xFFFF));
  Wr16(pfx + ZRV2_PFX_RANDOM_B, word(v >> 16));
}

int64_t ImageSize(const uint8_t* pfx) {
  int64_t size = kPrefixSize + kTrailerSize;
  int16_t n = PfxSegCount(pfx);
  // A negative SegCount adds nothing, and one above 2 still reads only the two descriptors the
  // prefix has. Stored sizes of 100 and 1020 give 68 + 4 + 1120 = 1192.
  for (int s = 0; s < n && s < 2; ++s) size += GetDesc(pfx, s).StoredSize;
  return size;
}

int32_t BlockCount(int32_t contentSize, int16_t blockSize) {
  int32_t b = BlockLength(blockSize);
  if (contentSize <= 0 || b == 0) return 0;
  // Rounds up without adding to contentSize first, which could overflow near the 32-bit limit:
  // 32001 bytes in blocks of 32000 make 2.
  return contentSize / b + (contentSize % b != 0);
}

uint8_t* LockImage(MemVar image, uint32_t* magicOffset, uint32_t* available) {
  uint8_t* p = LockBlock(image);
  if (!p) return nullptr;
  // The size tests keep both comparisons inside the block. Offset 0 is tried first, so a block
  // with the magic at both places counts as starting at 0.
  uint32_t size = BlockSize(image);
  uint32_t at;
  if (size >= 4 && std::memcmp(p, "SILO", 4) == 0)
    at = 0;
  else if (size >= 8 && std::memcmp(p + 4, "SILO", 4) == 0)
    at = 4;
  else
    return nullptr;
  if (magicOffset) *magicOffset = at;
  if (available) *available = size - at;
  return p + at;
}

uint8_t* AllocImage(int64_t size, MemVar* handle) {
  *handle = 0;
  // Anything shorter than a prefix is refused with *handle at 0. Only the magic is written here;
  // the caller fills in the rest.
  if (size < kPrefixSize) return nullptr;
  uint8_t* p = AllocPlain(size, handle);
  if (p) std::memcpy(p, "SILO", 4);
  return p;
}

bool ShrinkImage(SiloRecord* rec, int64_t imageSize) {
  uint32_t at = 0, available = 0;
  if (!LockImage(rec->ImageHandle, &at, &available)) return false;
  // This never enlarges a block: asking for more than it holds is a failure, and asking for the
  // exact size is success without a system call.
  if (imageSize < 0 || imageSize > available) return false;
  if (imageSize == available) return true;
  // The bytes ahead of the magic count too: 1192 image bytes with the magic at 4 need a block of
  // 1196.
  return plat::GlobalShrinkInPlace(rec->ImageHandle, uint32_t(imageSize + at));
}

void TrimImage(SiloRecord* rec) {
  uint32_t available = 0;
  if (!LockImage(rec->ImageHandle, nullptr, &available)) return;
  int64_t size = ImageSize(rec->Prefix);
  // A refused shrink is harmless, because a larger block still holds the whole image.
  if (available > size) (void)ShrinkImage(rec, size);
}

// ---- scramble ------------------------------------------------------------------
// The key word, two word permutations and an offset per word index. Writer
// and reader share them; the choice is this library's own.
namespace {
// The first area: Name to the end of the stamp, twelve words.
constexpr unsigned kWordArea = ZRV2_PFX_NAME;
constexpr unsigned kAreaWords = (ZRV2_PFX_DESCRIPTORS - ZRV2_PFX_NAME) / 2;
constexpr unsigned kDescWords = ZRV2_DESC_SIZE / 2;
// P12, P8 and the 12-word arrays in Permute are built for exactly these counts.
static_assert(kAreaWords == 12 && kDescWords == 8);

uint16_t KeyWord(uint16_t a, uint16_t b) { return uint16_t(a * 40503u + (b ^ 0x6C1Bu)); }
// Unsigned arithmetic wraps the same way for writer and reader. For i = 0 and k = 0x0100 the
// result is 0x0100 ^ 2 = 0x0102.
uint16_t Offset(uint16_t k, unsigned i) {
  uint32_t x = uint32_t(k) * (2u * i + 1u) + 0x9E37u * i;
  return uint16_t(x ^ (x >> 7));
}
// Word at position i after the permutation is the word from position P(i).
unsigned P12(unsigned i) { return (i * 5u + 3u) % 12u; }
// The multipliers share no factor with the word counts, so each position is hit exactly once and
// the step can be undone. P8 maps 0, 1, 2 to 5, 0, 3.
unsigned P8(unsigned i) { return (i * 3u + 5u) % 8u; }

// Forward with P8, word 0 receives word 5; backward, word 0 returns to place 5. The work goes
// through copies because writing in place would overwrite words still to be read.
void Permute(uint8_t* area, unsigned n, unsigned (*perm)(unsigned), bool forward) {
  uint16_t in[12], out[12];
  for (unsigned i = 0; i < n; ++i) in[i] = Rd16(area + 2 * i);
  for (unsigned i = 0; i < n; ++i) {
    if (forward)
      out[i] = in[perm(i)];
    else
      out[perm(i)] = in[i];
  }
  for (unsigned i = 0; i < n; ++i) Wr16(area + 2 * i, out[i]);
}

// Sums wrap at 16 bits, so subtracting the same offset restores the word exactly.
void AddOffsets(uint8_t* area, unsigned n, uint16_t k, unsigned firstIndex, bool add) {
  for (unsigned i = 0; i < n; ++i) {
    uint16_t w = Rd16(area + 2 * i), f = Offset(k, firstIndex + i);
    Wr16(area + 2 * i, uint16_t(add ? w + f : w - f));
  }
}

// Descriptors scrambled: those below SegCount, never more than the prefix holds.
unsigned ScrambledDescs(const uint8_t* pfx) {
  int16_t n = PfxSegCount(pfx);
  return n <= 0 ? 0u : n >= 2 ? 2u : unsigned(n);
}
}  // namespace

void ScramblePrefix(uint8_t* pfx) {
  uint16_t a = Rd16(pfx + ZRV2_PFX_RANDOM_A), b = Rd16(pfx + ZRV2_PFX_RANDOM_B);
  // With either word 0 the prefix stays unscrambled. UnscramblePrefix makes the same test on the
  // same words, which are themselves never scrambled.
  if (a == 0 || b == 0) return;
  uint16_t k = KeyWord(a, b);
  Permute(pfx + kWordArea, kAreaWords, P12, true);
  AddOffsets(pfx + kWordArea, kAreaWords, k, 0, true);
  unsigned n = ScrambledDescs(pfx);
  for (unsigned d = 0; d < n; ++d) Permute(pfx + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE * d, kDescWords, P8, true);
  // One run over all the descriptors: the second one uses offsets 8 to 15, so equal descriptors do
  // not scramble alike.
  AddOffsets(pfx + ZRV2_PFX_DESCRIPTORS, kDescWords * n, k, 0, true);
}

void UnscramblePrefix(uint8_t* pfx) {
  uint16_t a = Rd16(pfx + ZRV2_PFX_RANDOM_A), b = Rd16(pfx + ZRV2_PFX_RANDOM_B);
  if (a == 0 || b == 0) return;
  uint16_t k = KeyWord(a, b);
  // The steps of ScramblePrefix in reverse: offsets come off first, then the words return to their
  // places.
  AddOffsets(pfx + kWordArea, kAreaWords, k, 0, false);
  Permute(pfx + kWordArea, kAreaWords, P12, false);
  unsigned n = ScrambledDescs(pfx);
  AddOffsets(pfx + ZRV2_PFX_DESCRIPTORS, kDescWords * n, k, 0, false);
  for (unsigned d = 0; d < n; ++d) Permute(pfx + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE * d, kDescWords, P8, false);
}

StatusCode WriteImagePrefix(MemVar image, uint8_t* pfx) {
  SegDescriptor d0 = GetDesc(pfx, 0), d1 = GetDesc(pfx, 1);
  // Offsets are derived anew from the stored sizes. With 100 bytes in segment 0, segment 1 starts
  // at 168; with none it starts at 68; a segment without stored bytes gets 0.
  d0.DataOffset = d0.StoredSize ? kPrefixSize : 0;
  // Added as the 32-bit field holds it: a size no image can have wraps
  // rather than overflowing.
  d1.DataOffset = d1.StoredSize == 0 ? 0
                  : d0.StoredSize    ? int32_t(uint32_t(d0.DataOffset) + uint32_t(d0.StoredSize))
                                     : kPrefixSize;
  // The new offsets also go into the caller's prefix, even if the image then proves unusable.
  PutDesc(pfx, 0, d0);
  PutDesc(pfx, 1, d1);
  uint32_t available = 0;
  uint8_t* img = LockImage(image, nullptr, &available);
  if (!img || available < uint32_t(kPrefixSize)) return ST_BAD_SILO;
  std::memcpy(img, pfx, kPrefixSize);
  ScramblePrefix(img);
  int64_t size = ImageSize(pfx);
  // The trailer goes only where the block holds the whole image.
  if (size >= kPrefixSize + kTrailerSize && size <= int64_t(available))
    std::memcpy(img + size - kTrailerSize, pfx + ZRV2_PFX_RANDOM_A, kTrailerSize);
  return ST_OK;
}

StatusCode ReadImagePrefix(MemVar image, uint8_t* dest68) {
  // No image is success, and dest68 is left untouched.
  if (image == 0) return ST_OK;
  uint32_t available = 0;
  uint8_t* img = LockImage(image, nullptr, &available);
  // The prefix must lie inside the block, counted from the magic.
  if (!img || available < uint32_t(kPrefixSize)) return ST_BAD_SILO;
  std::memcpy(dest68, img, kPrefixSize);
  UnscramblePrefix(dest68);
  return ST_OK;
}
}  // namespace zr
