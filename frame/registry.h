// The registry of live containers, their records and the export frame.
#pragma once

#include <cstdint>

#include "frame/workspace.h"
#include "frame/bytes.h"
#include "zarvo2/containers.h"

namespace zr {
constexpr int kSlotCount = 99;
constexpr int32_t kMaxSiloId = 0x7FFFFF;
constexpr int kPrefixSize = ZRV2_PFX_SIZE;

// Load modes: what a container's image holds.
enum : int16_t { kModeWhole = SILO_LOAD_WHOLE, kModeSeg0 = SILO_LOAD_SEG0, kModePrefixOnly = SILO_LOAD_PREFIX };

// One per live container, in a zero-filled block owned by its slot.
struct SiloRecord {
  int32_t SiloId;
  MemVar ImageHandle;  // the serialized image; 0 when there is none
  int32_t CreationValue;
  int16_t Mode;
  int16_t FailedTries;
  CodecWorkspace* Workspace;
  uint8_t Prefix[kPrefixSize];  // the decoded prefix: the authority while the container lives
};

struct Slot {
  int16_t Number;
  MemVar RecordBlock;  // 0: the slot is free
  SiloRecord* Record;
};

// Process-wide state, made at load and undone at unload.
struct LibraryState {
  char OwnPath[800];
  MemVar VersionString;  // 200-byte block
  int16_t OsType;
  int16_t SlotCount;
  Slot Slots[kSlotCount + 1];  // 1..99; slot 0 does not exist
  int32_t IdCounter;
  CodecWorkspace Workspace;
};
LibraryState& Lib();

// A partial load (mode 1 or 2): the image holds no segment 1 bytes.
inline bool PartialLoad(const SiloRecord* record) {
  return record->Mode == kModeSeg0 || record->Mode == kModePrefixOnly;
}

StatusCode AllocateSiloSlot(int16_t* slotNumber, SiloRecord** record);
StatusCode FindSilo(SiloId id, SiloRecord** record);  // record null for id 0
StatusCode CheckAccessKey(SiloRecord* record, int32_t key);
StatusCode CheckSegment(const SiloRecord* record, int16_t seg);
void ReleaseSiloById(SiloId id);
int32_t CountSilos();

// SegCount of a prefix (the prefix's own field, unclamped).
inline int16_t PfxSegCount(const uint8_t* pfx) { return Rd16s(pfx + ZRV2_PFX_SEG_COUNT); }
inline int16_t RecordSegCount(const SiloRecord* record) { return PfxSegCount(record->Prefix); }
}  // namespace zr
