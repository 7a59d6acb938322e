/*
 * Fills a fresh record with a prefix and an image to match, then reads or edits that prefix in
 * later calls. The record's own copy is the working one: the getters copy from it and SetSegParms
 * changes only it. The image receives those bytes when WriteImagePrefix runs, at creation and
 * again in SiloPtrAndSize. GetHSLOPfx starts from a bare image handle and needs no record.
 */
#include "container/silo.h"

#include <cstdio>
#include <cstring>

#include "container/prefix.h"
#include "frame/blocks.h"
#include "frame/bytes.h"
#include "platform/platform.h"

namespace zr {
// The name and segment count are checked before the record is touched, so a bad argument leaves it
// as it was. A failed image allocation comes later: the prefix is then filled in but ImageHandle
// is not assigned.
StatusCode CreateSiloBody(SiloRecord* rec, const char* name, int32_t accessKey, int32_t creationValue,
                          int16_t segCount) {
  // The prefix has room for two descriptors.
  if (segCount < 1 || segCount > 2) return ST_BAD_SEG;
  if (!name) return ST_BAD_NAME;
  size_t len = std::strlen(name);
  // The name is edited in place below, so that happens in a copy; the extra four bytes include its
  // terminator.
  OwnedBlock work = OwnedBlock::Plain(int64_t(len) + 4);
  char* text = reinterpret_cast<char*>(work.data());
  if (!text) return ST_NO_MEMORY;
  std::memcpy(text, name, len + 1);
  NormaliseName(text);
  plat::ToUpperAnsi(text);
  size_t n = std::strlen(text);
  // The length is judged after normalising because that text is what gets stored. It may fill the
  // field completely, since no terminator is kept.
  if (n == 0 || n > ZRV2_PFX_NAME_SIZE) return ST_BAD_NAME;
  uint8_t* pfx = rec->Prefix;
  std::memset(pfx, 0, kPrefixSize);
  std::memcpy(pfx, "SILO", 4);
  Wr16(pfx + ZRV2_PFX_VERSION, 1);
  Wr16(pfx + ZRV2_PFX_SEG_COUNT, uint16_t(segCount));
  std::memset(pfx + ZRV2_PFX_NAME, ' ', ZRV2_PFX_NAME_SIZE);
  std::memcpy(pfx + ZRV2_PFX_NAME, text, n);
  // With segCount 1 the second descriptor slot keeps its zeros, block size included.
  for (int s = 0; s < segCount; ++s) PutDesc(pfx, s, SegDescriptor{0, 0, 0, 0, kDefaultBlockSize});
  StampNow(pfx);
  NewRandomWords(pfx);
  work = OwnedBlock();

  Wr32(pfx + ZRV2_PFX_ACCESS_KEY, uint32_t(accessKey));
  rec->CreationValue = creationValue;
  rec->Mode = kModeWhole;
  rec->FailedTries = 0;

  MemVar image = 0;
  if (!AllocImage(kPrefixSize + ZRV2_DESC_SIZE * segCount, &image)) return ST_NO_MEMORY;
  rec->ImageHandle = image;
  return WriteImagePrefix(rec->ImageHandle, rec->Prefix);
}

StatusCode GetSiloPfx(const SiloRecord* rec, void* out68) {
  std::memcpy(out68, rec->Prefix, kPrefixSize);
  return ST_OK;
}

StatusCode VBGetPfxInfo(const SiloRecord* rec, void* out36) {
  std::memcpy(out36, rec->Prefix, ZRV2_PFX_INFO_SIZE);
  return ST_OK;
}

// The index is checked against the two slots, not the segment count, so index 1 of a one-segment
// silo passes this test.
StatusCode VBGetSegInfo(const SiloRecord* rec, int16_t seg, void* out16) {
  if (seg < 0 || seg > 1) return ST_BAD_SEG;
  std::memcpy(out16, rec->Prefix + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE * seg, ZRV2_DESC_SIZE);
  return ST_OK;
}

// The tag can change at any time, but the block size only while the segment is empty, because
// stored content is already divided by it. With 100 bytes of content a new block size is ignored
// and the status is still 0.
StatusCode SetSegParms(SiloRecord* rec, int16_t seg, int16_t tag, int16_t blockSize) {
  if (seg < 0 || seg > 1) return ST_BAD_SEG;
  SegDescriptor d = GetDesc(rec->Prefix, seg);
  d.SegTag = uint16_t(tag);
  if (d.ContentSize == 0) d.BlockSize = blockSize;
  PutDesc(rec->Prefix, seg, d);
  return ST_OK;
}

namespace {
// Two characters of a value: a leading 0 for one digit, else its first two.
void Two(char* out, int value) {
  char t[16];
  std::snprintf(t, sizeof t, "%d", value);
  // 7 gives "07", 12 gives "12" and 123 gives "12", so the fixed columns of the stamp text never
  // shift.
  if (std::strlen(t) == 1) {
    out[0] = '0';
    out[1] = t[0];
  } else {
    out[0] = t[0];
    out[1] = t[1];
  }
}
}  // namespace

// March 7, 2024 at 9:05:02 becomes "03/07/2024 09:05:02L", 20 characters and a terminator.
StatusCode PfxStampString(const SiloRecord* rec, char* out21) {
  const uint8_t* p = rec->Prefix;
  char s[21];
  Two(s, p[ZRV2_PFX_STAMP_MONTH]);
  s[2] = '/';
  Two(s + 3, p[ZRV2_PFX_STAMP_DAY]);
  s[5] = '/';
  // The year's first four characters; a shorter one is padded with zeros in
  // front so that the text keeps its 20 characters.
  char y[16];
  std::snprintf(y, sizeof y, "%04u", unsigned(Rd16(p + ZRV2_PFX_STAMP_YEAR)));
  std::memcpy(s + 6, y, 4);
  s[10] = ' ';
  Two(s + 11, p[ZRV2_PFX_STAMP_HOUR]);
  s[13] = ':';
  Two(s + 14, p[ZRV2_PFX_STAMP_MINUTE]);
  s[16] = ':';
  Two(s + 17, p[ZRV2_PFX_STAMP_SECOND]);
  s[19] = 'L';
  s[20] = 0;
  std::memcpy(out21, s, 21);
  return ST_OK;
}

// The prefix is written out first so that the bytes at the returned address match the record.
// Either output pointer may be null, and on failure those given receive 0.
StatusCode SiloPtrAndSize(SiloRecord* rec, uintptr_t* outAddress, int32_t* outSize) {
  StatusCode st = WriteImagePrefix(rec->ImageHandle, rec->Prefix);
  uint8_t* img = st ? nullptr : LockImage(rec->ImageHandle);
  if (!img && !st) st = ST_BAD_SILO;
  if (outAddress) *outAddress = st ? 0 : reinterpret_cast<uintptr_t>(img);
  if (outSize) *outSize = st ? 0 : int32_t(ImageSize(rec->Prefix));
  return st;
}

StatusCode GetHSLOPfx(MemVar image, void* out68) {
  if (image == 0) return ST_OK;
  uint8_t pfx[kPrefixSize];
  StatusCode st = ReadImagePrefix(image, pfx);
  if (st) return st;
  // Cleared in the local copy only: the image keeps its key and the caller gets 0 in its place.
  Wr32(pfx + ZRV2_PFX_ACCESS_KEY, 0);
  std::memcpy(out68, pfx, kPrefixSize);
  return ST_OK;
}
}  // namespace zr
