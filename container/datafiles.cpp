#include "container/datafiles.h"

#include "container/prefix.h"
#include "container/storage.h"
#include "frame/blocks.h"
#include "platform/platform.h"

namespace zr {
StatusCode LoadDataFile(SiloRecord* rec, const char* path, int16_t seg, int32_t fileOffset, int32_t length,
                        bool compress) {
  // Only segment 1 takes a whole content from a file.
  if (seg != 1 || RecordSegCount(rec) < 2) return ST_BAD_SEG;
  uint32_t fileSize = 0, high = 0;
  if (!path || !plat::FileStat(path, &fileSize, &high)) return ST_FILE_MISSING;
  int64_t size = int64_t(uint64_t(high) << 32 | fileSize), offset = fileOffset;
  if (offset < 0 || offset > size) return ST_BAD_RANGE;
  int64_t count = length < 0 ? size - offset : int64_t(length);
  if (offset + count > size) return ST_BAD_RANGE;
  if (count == 0) return ST_OK;
  if (count > 0x7FFFFFFF) return ST_NO_MEMORY;  // no content can be that long

  plat::FileHandle file = plat::FileOpenExisting(path, 0, 64);
  if (!file) return ST_FILE_OPEN;
  OwnedBlock buffer = OwnedBlock::Plain(count);
  uint8_t* p = buffer.data();
  if (!p) {
    plat::FileClose(file);
    return ST_NO_MEMORY;
  }
  uint32_t got = 0;
  bool read = plat::FileSeek(file, uint32_t(offset)) && plat::FileRead(file, p, uint32_t(count), &got) &&
              got == uint32_t(count);
  plat::FileClose(file);
  return read ? StoreSegData(rec, p, int32_t(count), compress) : StatusCode(ST_FILE_READ);
}

StatusCode SaveDataFile(SiloRecord* rec, const char* path, int32_t fileOffset, int32_t maxLength) {
  if (!path) return ST_FILE_OPEN;
  if (!rec) {
    plat::FileHandle file = plat::FileCreateAlways(path);
    if (file == plat::kInvalidFile) return ST_FILE_OPEN;
    plat::FileClose(file);
    return ST_OK;
  }
  if (fileOffset < 0) return ST_BAD_RANGE;
  // A one-segment container has no segment 1 to write.
  int32_t count = RecordSegCount(rec) < 2 ? 0 : GetDesc(rec->Prefix, 1).ContentSize;
  if (count < 0) return ST_BAD_SILO;  // a damaged descriptor: no content to write
  if (maxLength != -1 && maxLength < count) count = maxLength < 0 ? 0 : maxLength;

  OwnedBlock buffer;
  uint8_t* p = nullptr;
  if (count > 0) {
    buffer = OwnedBlock::Plain(count);
    p = buffer.data();
    if (!p) return ST_BAD_BUFFER;  // as the read into a missing buffer would report it
    if (StatusCode st = ReadSegData(rec, 0, count, p)) return st;
  }
  // An existing file is patched in place: only the written range changes.
  uint32_t ignored = 0;
  plat::FileHandle file =
      plat::FileStat(path, &ignored) ? plat::FileOpenExisting(path, 2, 16) : plat::FileCreateAlways(path);
  if (file == 0 || file == plat::kInvalidFile) return ST_FILE_OPEN;
  bool ok = true;
  if (count > 0) {
    uint32_t written = 0;
    ok = plat::FileSeek(file, uint32_t(fileOffset)) && plat::FileWrite(file, p, uint32_t(count), &written) &&
         written == uint32_t(count);
  }
  ok = plat::FileClose(file) && ok;
  return ok ? ST_OK : ST_FILE_READ;
}

StatusCode ReadDataHandle(SiloRecord* rec, int16_t seg, int32_t offset, int32_t length, MemVar* outBlock) {
  if (seg == 0) return ST_OK;
  if (offset < 0) return ST_BAD_RANGE;  // would address bytes before the content
  int64_t content = GetDesc(rec->Prefix, 1).ContentSize;
  if (content < 0) {  // a damaged descriptor
    if (outBlock) *outBlock = 0;
    return ST_BAD_SILO;
  }
  int64_t count = length < 1 ? content : int64_t(length);
  if (offset + count > content) count = content - offset;
  // An offset beyond the content leaves a negative count: no block for it.
  if (count < 0) return ST_NO_MEMORY;
  OwnedBlock block = OwnedBlock::Plain(count);
  if (!block) return ST_NO_MEMORY;
  StatusCode st = ReadSegData(rec, offset, int32_t(count), block.data());
  if (st) {
    if (outBlock) *outBlock = 0;
    return st;
  }
  if (outBlock) *outBlock = block.release();
  return ST_OK;
}

StatusCode ReadSegBStr(const SiloRecord*, int16_t seg) { return seg == 0 ? ST_OK : ST_NO_MEMORY; }
}  // namespace zr
