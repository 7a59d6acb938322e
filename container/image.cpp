#include "container/image.h"

#include <cstring>

#include "container/prefix.h"
#include "frame/blocks.h"
#include "frame/bytes.h"
#include "platform/platform.h"

namespace zr {
namespace {
bool KnownMode(int16_t mode) { return mode == kModeWhole || mode == kModeSeg0 || mode == kModePrefixOnly; }

// Segments whose stored bytes an image in this mode holds.
int HeldSegs(int16_t mode, int16_t segCount) {
  if (mode == kModeWhole) return segCount;
  if (mode == kModeSeg0) return 1;
  return 0;
}

int64_t Magnitude(int64_t v) { return v < 0 ? -v : v; }

// A compressed stored form: its table must start with +-1, end with the
// total of the block bytes, and give every block a place inside them; a plain
// block takes exactly its length, a coded one at most that. The readers rely
// on the table once the image is adopted.
bool CompressedTableSound(const uint8_t* stored, const SegDescriptor& d) {
  int64_t b = Magnitude(d.BlockSize);
  int64_t n = BlockCount(d);
  int64_t blockBytes = int64_t(d.StoredSize) - (4 * n + 4);
  const uint8_t* table = stored + blockBytes;
  auto entry = [&](int64_t i) { return int64_t(Rd32s(table + 4 * i)); };
  if (Magnitude(entry(0)) != 1 || entry(n) != blockBytes + 1) return false;
  for (int64_t i = 0; i < n; ++i) {
    int64_t start = Magnitude(entry(i)), end = Magnitude(entry(i + 1));
    if (end < start) return false;
    int64_t stored = end - start;
    int64_t plainLength = i == n - 1 ? int64_t(d.ContentSize) - i * b : b;
    if (entry(i) < 0 ? stored != plainLength : (stored < 1 || stored > plainLength)) return false;
  }
  return true;
}

// A held segment's descriptor against its stored bytes (which are known to
// lie inside the block): room for the content and its table.
bool SegmentSound(const uint8_t* stored, const SegDescriptor& d, int seg) {
  if (d.StoredSize < 0 || d.ContentSize < 0) return false;
  if (d.ContentSize == 0) return true;  // nothing is read; the stored bytes may be stale
  int64_t table = 4 * int64_t(BlockCount(d)) + 4;
  bool compressed = seg == 1 && d.BlockSize < 0;
  if (!compressed) return int64_t(d.StoredSize) >= int64_t(d.ContentSize) + table;
  return d.StoredSize >= table && CompressedTableSound(stored, d);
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
  std::memcpy(p + size - kTrailerSize, rec->Prefix + 8, kTrailerSize);
  FreeBlock(&rec->ImageHandle);
  rec->ImageHandle = fresh;
  return ST_OK;
}

// Reads the first count bytes of the file into a new image block, which
// replaces the record's previous one, and checks it as an image in mode.
StatusCode ReadFront(SiloRecord* rec, plat::FileHandle file, uint32_t fileSize, int64_t count, int16_t mode) {
  // A read past the end would come back short; no block is needed to know.
  if (count < kPrefixSize || count > int64_t(fileSize)) return ST_FILE_READ;
  MemVar block = 0;
  uint8_t* p = AllocImage(count, &block);
  if (!p) return ST_NO_MEMORY;
  uint32_t got = 0;
  if (!plat::FileSeek(file, 0) || !plat::FileRead(file, p, uint32_t(count), &got) || got != uint32_t(count)) {
    FreeBlock(&block);
    return ST_FILE_READ;
  }
  FreeIfAny(&rec->ImageHandle);
  rec->ImageHandle = block;
  StatusCode st = ValidateImage(block, mode);
  if (st == ST_OK) st = ReadImagePrefix(block, rec->Prefix);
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
  int64_t withDescs = kPrefixSize + 16 * int64_t(RecordSegCount(rec));
  rec->Mode = kModePrefixOnly;
  if ((st = ReadFront(rec, file, fileSize, withDescs, kModePrefixOnly)) || mode == kModePrefixOnly) return st;
  int32_t stored0 = GetDesc(rec->Prefix, 0).StoredSize;
  if (stored0 < 0) return ST_BAD_SILO;
  rec->Mode = kModeSeg0;
  return ReadFront(rec, file, fileSize, withDescs + stored0, kModeSeg0);
}

bool WriteExactly(plat::FileHandle file, const void* data, uint32_t count) {
  uint32_t written = 0;
  return plat::FileWrite(file, data, count, &written) && written == count;
}
}  // namespace

StatusCode ValidateImage(MemVar image, int16_t mode) {
  if (image == 0 || !KnownMode(mode)) return ST_BAD_SILO;
  uint32_t available = 0;
  const uint8_t* img = LockImage(image, nullptr, &available);
  // Sizes count from the magic: a leading 4-byte count is not image room.
  if (!img || available < uint32_t(kPrefixSize)) return ST_BAD_SILO;
  uint8_t pfx[kPrefixSize];
  StatusCode st = ReadImagePrefix(image, pfx);
  if (st) return st;
  if (Rd16(pfx + 4) != 1) return ST_BAD_SILO;
  int16_t segCount = PfxSegCount(pfx);
  if (segCount < 1 || segCount > 2) return ST_BAD_SILO;  // the prefix holds two descriptors
  int64_t offset = kPrefixSize;
  for (int s = 0; s < HeldSegs(mode, segCount); ++s) {
    SegDescriptor d = GetDesc(pfx, s);
    if (d.StoredSize < 0 || offset + d.StoredSize > int64_t(available)) return ST_BAD_SILO;
    if (!SegmentSound(img + offset, d, s)) return ST_BAD_SILO;
    offset += d.StoredSize;
  }
  return ST_OK;  // the trailer is not required
}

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
  if (!rec) {
    (void)plat::FileDelete(path);
    plat::FileHandle file = plat::FileCreateAlways(path);
    if (file == plat::kInvalidFile) return ST_FILE_OPEN;
    plat::FileClose(file);
    return ST_OK;
  }
  StatusCode st = WriteImagePrefix(rec->ImageHandle, rec->Prefix);
  if (st) return st;
  uint32_t available = 0;
  const uint8_t* img = LockImage(rec->ImageHandle, nullptr, &available);
  int64_t size = ImageSize(rec->Prefix);
  if (!img || size < kPrefixSize + kTrailerSize || size > int64_t(available)) return ST_BAD_SILO;

  // The image goes to a new file beside the old one, which it replaces only
  // once it is complete: a failed save leaves the old file as it was.
  static const char kSuffix[] = ".zv2-new";
  size_t pathLength = std::strlen(path);
  MemVar nameBlock = 0;
  char* temp = reinterpret_cast<char*>(AllocPlain(int64_t(pathLength) + sizeof kSuffix, &nameBlock));
  if (!temp) return ST_NO_MEMORY;
  std::memcpy(temp, path, pathLength);
  std::memcpy(temp + pathLength, kSuffix, sizeof kSuffix);

  st = ST_OK;
  plat::FileHandle file = plat::FileCreateAlways(temp);
  if (file == plat::kInvalidFile) {
    st = ST_FILE_OPEN;
  } else {
    bool ok = WriteExactly(file, img, uint32_t(size));
    ok = plat::FileClose(file) && ok;
    if (!ok)
      st = ST_FILE_READ;
    else if (!plat::FileReplace(temp, path))
      st = ST_FILE_OPEN;
    if (st) (void)plat::FileDelete(temp);
  }
  FreeBlock(&nameBlock);
  return st;
}
}  // namespace zr
