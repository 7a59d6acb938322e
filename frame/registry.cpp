/*
 * Keeps the table of live containers and the checks run before an operation touches one. A slot
 * gets a zeroed record and an id, later calls find the record by that id, and release frees image
 * and record together. Nothing here locks; RunFrame and RunCreatingFrame take the library lock
 * first.
 */
#include "frame/registry.h"

#include "frame/blocks.h"
#include "frame/bytes.h"

namespace zr {
LibraryState& Lib() {
  static LibraryState state{};
  return state;
}

StatusCode AllocateSiloSlot(int16_t* slotNumber, SiloRecord** record) {
  LibraryState& lib = Lib();
  int free = 0;
  for (int i = 1; i <= kSlotCount; ++i)
    if (lib.Slots[i].RecordBlock == 0) {
      free = i;
      break;
    }
  if (free == 0) return ST_REGISTRY_FULL;
  MemVar block = 0;
  auto* rec = reinterpret_cast<SiloRecord*>(AllocZeroed(sizeof(SiloRecord), &block));
  if (!rec) return ST_NO_MEMORY;
  // The slot is filled only once the record exists, so a failed allocation leaves it free.
  lib.Slots[free].RecordBlock = block;
  lib.Slots[free].Record = rec;
  // Ids run from 1 to kMaxSiloId and then restart at 1; 0 is never given out, as FindSilo takes it
  // for no container.
  lib.IdCounter = lib.IdCounter >= kMaxSiloId ? 1 : lib.IdCounter + 1;
  rec->SiloId = lib.IdCounter;
  rec->ImageHandle = 0;
  rec->Workspace = &lib.Workspace;
  if (slotNumber) *slotNumber = int16_t(free);
  *record = rec;
  return ST_OK;
}

StatusCode FindSilo(SiloId id, SiloRecord** record) {
  *record = nullptr;
  if (id == 0) return ST_OK;
  LibraryState& lib = Lib();
  for (int i = 1; i <= kSlotCount; ++i)
    if (lib.Slots[i].RecordBlock && lib.Slots[i].Record->SiloId == id) {
      *record = lib.Slots[i].Record;
      return ST_OK;
    }
  return ST_BAD_SILO;
}

StatusCode CheckAccessKey(SiloRecord* record, int32_t key) {
  if (!record) return ST_OK;
  int32_t accessKey = Rd32s(record->Prefix + ZRV2_PFX_ACCESS_KEY);
  if (accessKey == 0) return ST_OK;
  // Tested before the key is compared: after three wrong keys even the right one is refused.
  if (record->FailedTries >= 3) return ST_ACCESS_DENIED;
  if (key == accessKey) return ST_OK;
  ++record->FailedTries;
  return ST_ACCESS_DENIED;
}

StatusCode CheckSegment(const SiloRecord* record, int16_t seg) {
  if (!record) return ST_OK;
  // With a count of 3, segments 0 to 2 pass and 3 gives ST_BAD_SEG.
  if (seg < 0 || seg >= RecordSegCount(record)) return ST_BAD_SEG;
  if (record->Mode == kModeSeg0 && seg != 0) return ST_SEG_NOT_LOADED;
  if (record->Mode == kModePrefixOnly) return ST_SEG_NOT_LOADED;
  return ST_OK;
}

void ReleaseSiloById(SiloId id) {
  LibraryState& lib = Lib();
  for (int i = 1; i <= kSlotCount; ++i) {
    Slot& s = lib.Slots[i];
    if (s.RecordBlock && s.Record->SiloId == id) {
      // The image goes first because its handle is stored inside the record block.
      FreeBlock(&s.Record->ImageHandle);
      FreeBlock(&s.RecordBlock);
      s.Record = nullptr;
      return;
    }
  }
}

int32_t CountSilos() {
  int32_t n = 0;
  for (int i = 1; i <= kSlotCount; ++i)
    if (Lib().Slots[i].RecordBlock) ++n;
  return n;
}
}  // namespace zr
