// Segment content exports: whole-content operations, compressed storage and
// positioned edits.
#include "container/blockstore.h"
#include "container/edits.h"
#include "container/storage.h"
#include "frame/frame.h"
#include "zarvo2/containers.h"

using namespace zr;

extern "C" {

// For segment 0 the offset and length have no effect: asking for 5 bytes at offset 10 still copies
// the whole content from its start, and the destination must have room for that.
StatusCode ZRV2_API zrv2_ReadData(SiloId id, int32_t accessKey, int16_t seg, int32_t offset, int32_t length,
                                  void* destination, int32_t destOffset) {
  return RunFrame(id, accessKey, seg, kSegment,
                  [&](SiloRecord* rec) { return ReadData(rec, seg, offset, length, destination, destOffset); });
}

// The compress flag matters only for segment 1; segment 0 is stored plain whatever it says.
StatusCode ZRV2_API zrv2_ReplaceData(SiloId id, int32_t accessKey, const void* source, int32_t size, int16_t seg,
                                     int16_t compress) {
  return RunFrame(id, accessKey, seg, kSegment,
                  [&](SiloRecord* rec) { return ReplaceData(rec, source, size, seg, compress != 0); });
}

// Segment 0 has no compressed form, so for it the body returns 0 without changing anything.
StatusCode ZRV2_API zrv2_SetDataCprs(SiloId id, int32_t accessKey, int16_t seg, int16_t on) {
  return RunFrame(id, accessKey, seg, kSegment, [&](SiloRecord* rec) { return SetDataCprs(rec, seg, on != 0); });
}

// Does the same as zrv2_SetDataCprs, so keep the two in step.
StatusCode ZRV2_API zrv2_SetDataCprs2(SiloId id, int32_t accessKey, int16_t seg, int16_t on) {
  return RunFrame(id, accessKey, seg, kSegment, [&](SiloRecord* rec) { return SetDataCprs(rec, seg, on != 0); });
}

// The segment number comes third here but sixth in zrv2_InsertData; check the order when turning
// one call into the other. Both pass kWholeImage, as an edit at a position may have to move the
// bytes behind it.
StatusCode ZRV2_API zrv2_WriteData(SiloId id, int32_t accessKey, int16_t seg, const void* source,
                                   int32_t sourceOffset, int32_t length, int32_t position) {
  return RunFrame(id, accessKey, seg, kWholeImage, [&](SiloRecord* rec) {
    return WriteData(rec, seg, source, sourceOffset, length, position);
  });
}

StatusCode ZRV2_API zrv2_InsertData(SiloId id, int32_t accessKey, const void* source, int32_t sourceOffset,
                                    int32_t length, int16_t seg, int32_t position) {
  return RunFrame(id, accessKey, seg, kWholeImage, [&](SiloRecord* rec) {
    return InsertData(rec, source, sourceOffset, length, seg, position);
  });
}

// DeleteData is not given the segment number, so only RunFrame can turn down a segment that does
// not suit.
StatusCode ZRV2_API zrv2_DeleteData(SiloId id, int32_t accessKey, int16_t seg, int32_t position, int32_t length) {
  return RunFrame(id, accessKey, seg, kWholeImage,
                  [&](SiloRecord* rec) { return DeleteData(rec, position, length); });
}

// Unlike the three edits above, this asks the frame for kSegment and not for kWholeImage.
StatusCode ZRV2_API zrv2_SetDataSize(SiloId id, int32_t accessKey, int16_t seg, int32_t size) {
  return RunFrame(id, accessKey, seg, kSegment, [&](SiloRecord* rec) { return SetDataSize(rec, seg, size); });
}

StatusCode ZRV2_API zrv2_SiloToHDta(SiloId id, int32_t accessKey, int16_t seg, MemVar* outBlock,
                                    int32_t* outSize) {
  return RunFrame(id, accessKey, seg, kSegment,
                  [&](SiloRecord* rec) { return SiloToHDta(rec, seg, outBlock, outSize); });
}

// No buffer length is passed on, so the caller must learn the content size beforehand and provide
// that much room.
StatusCode ZRV2_API zrv2_SiloToPDta(SiloId id, int32_t accessKey, int16_t seg, void* destination) {
  return RunFrame(id, accessKey, seg, kSegment, [&](SiloRecord* rec) {
    return SiloToPDta(rec, seg, static_cast<uint8_t*>(destination));
  });
}

}  // extern "C"
