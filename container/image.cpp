#include "container/image.h"

#include <cstring>

#include "container/prefix.h"
#include "frame/blocks.h"
#include "frame/bytes.h"
#include "platform/platform.h"

namespace zr {
namespace {
bool KnownMode(int16_t mode) { return mode == kModeWhole || mode == kModeSeg0 || mode == kModePrefixOnly; }

// Segments whose stored bytes an image in this mode holds: those below
// SegCount, of the ones the mode holds.
int HeldSegs(int16_t mode, int16_t segCount) {
  int held = mode == kModeWhole ? 2 : mode == kModeSeg0 ? 1 : 0;
  return segCount < held ? (segCount < 0 ? 0 : segCount) : held;
}

// What a block must be to serve as an image in mode: the format's tests and
// the sizes the mode holds, nothing about the segments' content (each
// operation checks the segment it touches). A handed-in block must also be
// of version 1; a file's version is not compared.
StatusCode CheckImage(MemVar image, int16_t mode, bool versionTest) {
  if (image == 0 || !KnownMode(mode)) return ST_BAD_SILO;
  uint32_t available = 0;
  const uint8_t* img = LockImage(image, nullptr, &available);
  // Sizes count from the magic: a leading 4-byte count is not image room.
  if (!img || available < uint32_t(kPrefixSize)) return ST_BAD_SILO;
  uint8_t pfx[kPrefixSize];
  StatusCode st = ReadImagePrefix(image, pfx);
  if (st) return st;
  if (versionTest && Rd16(pfx + ZRV2_PFX_VERSION) != 1) return ST_BAD_SILO;
  // The prefix holds two descriptors; a third would be read from the
  // segment bytes.
  const int16_t segCount = PfxSegCount(pfx);
  if (segCount > 2) return ST_BAD_SILO;
  // Room for the stored sizes the mode holds. A negative size would place
  // the next segment, or the trailer, before the end of the prefix.
  int64_t held = kPrefixSize;
  for (int s = 0; s < HeldSegs(mode, segCount); ++s) {
    int32_t stored = GetDesc(pfx, s).StoredSize;
    if (stored < 0) return ST_BAD_SILO;
    held += stored;
  }
  return held <= int64_t(available) ? ST_OK : ST_BAD_SILO;  // the trailer is not required
}

// One block must never be owned by two containers.
bool OwnedByLiveContainer(MemVar image) {
  LibraryState& lib = Lib();
  for (int i = 1; i <= kSlotCount; ++i)
    if (lib.Slots[i].RecordBlock && lib.Slots[i].Record->ImageHandle == image) return true;
  return false;
}

// The segment operations rely on a whole container's block holding ImageSize
// bytes from the magic. An image that came without room for its trailer
// (only a copy of the random words) moves into a block that has it.
StatusCode MakeTrailerRoom(SiloRecord* rec) {
  uint32_t available = 0;
  const uint8_t* img = LockImage(rec->ImageHandle, nullptr, &available);
  if (!img) return ST_BAD_SILO;
  int64_t size = ImageSize(rec->Prefix);
  if (size <= int64_t(available)) return ST_OK;
  MemVar fresh = 0;
  uint8_t* p = AllocImage(size, &fresh);
  if (!p) return ST_NO_MEMORY;
  std::memcpy(p, img, available);
  std::memcpy(p + size - kTrailerSize, rec->Prefix + ZRV2_PFX_RANDOM_A, kTrailerSize);
  FreeBlock(&rec->ImageHandle);
  rec->ImageHandle = fresh;
  return ST_OK;
}

// Reads the first count bytes of the file into a new image block, which
// replaces the record's previous one, and checks it as an image in mode.
StatusCode ReadFront(SiloRecord* rec, plat::FileHandle file, uint32_t fileSize, int64_t count, int16_t mode) {
  // A read past the end would come back short; no block is needed to know.
  if (count < kPrefixSize || count > int64_t(fileSize)) return ST_FILE_READ;
  MemVar h = 0;
  uint8_t* p = AllocImage(count, &h);
  OwnedBlock block(h, p);
  if (!p) return ST_NO_MEMORY;
  uint32_t got = 0;
  if (!plat::FileSeek(file, 0) || !plat::FileRead(file, p, uint32_t(count), &got) || got != uint32_t(count))
    return ST_FILE_READ;
  FreeBlock(&rec->ImageHandle);
  rec->ImageHandle = block.release();
  StatusCode st = CheckImage(rec->ImageHandle, mode, false);
  if (st == ST_OK) st = ReadImagePrefix(rec->ImageHandle, rec->Prefix);
  return st;
}

StatusCode ReadByMode(SiloRecord* rec, plat::FileHandle file, uint32_t fileSize, int16_t mode) {
  if (mode == kModeWhole) {
    rec->Mode = kModeWhole;
    StatusCode st = ReadFront(rec, file, fileSize, fileSize, kModeWhole);
    return st ? st : MakeTrailerRoom(rec);
  }
  // Partial loads read the prefix first, then as much as the mode holds.
  StatusCode st = ReadFront(rec, file, fileSize, kPrefixSize, kModePrefixOnly);
  if (st) return st;
  // A container without segments (SegCount 0 or below) has no descriptors
  // and no segment 0 to read.
  const int16_t segCount = RecordSegCount(rec);
  int64_t withDescs = kPrefixSize + ZRV2_DESC_SIZE * int64_t(segCount < 0 ? 0 : segCount);
  rec->Mode = kModePrefixOnly;
  if ((st = ReadFront(rec, file, fileSize, withDescs, kModePrefixOnly)) || mode == kModePrefixOnly) return st;
  int32_t stored0 = segCount >= 1 ? GetDesc(rec->Prefix, 0).StoredSize : 0;
  if (stored0 < 0) return ST_BAD_SILO;
  rec->Mode = kModeSeg0;
  return ReadFront(rec, file, fileSize, withDescs + stored0, kModeSeg0);
}

}  // namespace

StatusCode ValidateImage(MemVar image, int16_t mode) { return CheckImage(image, mode, true); }

StatusCode SiloToHSLO(SiloRecord* rec, MemVar* outImage) {
  StatusCode st = WriteImagePrefix(rec->ImageHandle, rec->Prefix);
  if (st) return st;
  if (outImage) *outImage = rec->ImageHandle;
  return ST_OK;
}

StatusCode AdoptImage(SiloRecord* rec, MemVar image, int16_t mode) {
  StatusCode st = ValidateImage(image, mode);
  if (st) return st;
  // The image of a live container passed as it is (not as a copy) would be
  // freed twice.
  if (OwnedByLiveContainer(image)) return ST_BAD_SILO;
  if ((st = ReadImagePrefix(image, rec->Prefix))) return st;
  rec->ImageHandle = image;
  rec->Mode = mode;
  if (mode == kModeWhole && (st = MakeTrailerRoom(rec))) rec->ImageHandle = 0;  // still the host's
  return st;
}

StatusCode LoadSiloFile(SiloRecord* rec, const char* path, int16_t mode) {
  if (!KnownMode(mode)) return ST_BAD_SILO;
  uint32_t statSize = 0, statHigh = 0;
  if (!path || !plat::FileStat(path, &statSize, &statHigh) || (statSize < 1 && statHigh == 0))
    return ST_OK;  // nothing to load
  plat::FileHandle file = plat::FileOpenExisting(path, 0, 32);
  if (!file) return ST_FILE_OPEN;
  uint32_t fileSize = 0, high = 0;
  // Sizes of 2 GB or more are no container file.
  if (!plat::FileSizeOf(file, &fileSize, &high) || high != 0 || fileSize > 0x7FFFFFFFu) fileSize = 0;
  StatusCode st = ReadByMode(rec, file, fileSize, mode);
  plat::FileClose(file);
  return st;
}

StatusCode SaveSiloFile(SiloRecord* rec, const char* path) {
  if (!path) return ST_FILE_OPEN;
  const uint8_t* img = nullptr;
  int64_t size = 0;
  if (rec) {
    StatusCode st = WriteImagePrefix(rec->ImageHandle, rec->Prefix);
    if (st) return st;
    uint32_t available = 0;
    img = LockImage(rec->ImageHandle, nullptr, &available);
    size = ImageSize(rec->Prefix);
    if (!img || size < kPrefixSize + kTrailerSize || size > int64_t(available)) return ST_BAD_SILO;
  }
  // Without a container the file is left empty. Either way the new content
  // replaces the file only once it is complete, so a failed save leaves the
  // previous file as it was (see plat::FileSaveWhole).
  switch (plat::FileSaveWhole(path, img, uint32_t(size))) {
    case plat::SaveResult::Saved: return ST_OK;
    case plat::SaveResult::WriteFailed: return ST_FILE_READ;
    default: return ST_FILE_OPEN;
  }
}
}  // namespace zr
