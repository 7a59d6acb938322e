// The registry of live containers, their records and the export frame.
#pragma once

#include <cstdint>

#include "frame/workspace.h"
#include "zarvo2/types.h"

namespace zr {
constexpr int kSlotCount = 99;
constexpr int32_t kMaxSiloId = 0x7FFFFF;
constexpr int kPrefixSize = 68;

// Load modes: what a container's image holds.
enum : int16_t { kModeWhole = 0, kModeSeg0 = 1, kModePrefixOnly = 2 };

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

StatusCode AllocateSiloSlot(int16_t* slotNumber, SiloRecord** record);
StatusCode FindSilo(SiloId id, SiloRecord** record);  // record null for id 0
StatusCode CheckAccessKey(SiloRecord* record, int32_t key);
StatusCode CheckSegment(const SiloRecord* record, int16_t seg);
void ReleaseSiloById(SiloId id);
int32_t CountSilos();

// Segment count of a record's prefix (the prefix's own field, unclamped).
int16_t RecordSegCount(const SiloRecord* record);
}  // namespace zr
