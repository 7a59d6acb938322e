// The frame every container export runs through: the library lock, lookup,
// access key, segment check, then one operation. The first non-zero status wins and
// nothing after it runs; the frame itself writes no out parameter.
#pragma once

#include "frame/lock.h"
#include "frame/registry.h"

namespace zr {
enum FrameStep : unsigned {
  kLookupKey = 0,         // every container export: FindSilo, CheckAccessKey
  kSegment = 1u << 0,     // then CheckSegment with the export's segment argument
  kWholeImage = 1u << 1,  // refuse (133) a container whose image lacks segment 1 bytes
  kNoSiloOk = 1u << 2,    // SiloId 0 reaches the operation with no record
};

// op: StatusCode(SiloRecord*). Without kNoSiloOk, SiloId 0 gives 122.
template <class Op>
StatusCode RunFrame(SiloId id, int32_t key, int16_t seg, unsigned steps, Op&& op) {
  const ExportLock lock;
  SiloRecord* rec = nullptr;
  StatusCode st = FindSilo(id, &rec);
  if (st) return st;
  if (!rec && !(steps & kNoSiloOk)) return ST_BAD_SILO;
  if ((st = CheckAccessKey(rec, key))) return st;
  if ((steps & kSegment) && (st = CheckSegment(rec, seg))) return st;
  if (rec && (steps & kWholeImage) && PartialLoad(rec)) return ST_SEG_NOT_LOADED;
  return op(rec);
}

// The creating frame: a new slot, the body on its record, an optional key
// check against the key the body brought in, then the new id or a clean
// release. A body that succeeds without producing an image (a missing file)
// releases the slot and reports id 0 with status 0.
struct AdoptCheck {
  bool on;
  int32_t key;
};
template <class Body>
StatusCode RunCreatingFrame(SiloId* outId, AdoptCheck check, Body&& body) {
  const ExportLock lock;
  SiloRecord* rec = nullptr;
  StatusCode st = AllocateSiloSlot(nullptr, &rec);
  if (st) return st;
  SiloId id = rec->SiloId;
  st = body(rec);
  if (st == ST_OK && check.on) st = CheckAccessKey(rec, check.key);
  if (st != ST_OK || rec->ImageHandle == 0) {
    ReleaseSiloById(id);
    if (outId) *outId = 0;
    return st;
  }
  if (outId) *outId = id;
  return ST_OK;
}
}  // namespace zr
