// The library's own block service: every folder allocates, addresses and
// frees memory blocks through these. Blocks are fixed, so an address stays valid
// until its block is freed.
#pragma once

#include <cstdint>

#include "zarvo2/types.h"

namespace zr {
// A block of size bytes (0 .. 2^31 - 1), zero-filled or of undefined content.
// Returns its address and writes its handle to *handle; both are 0 on failure.
uint8_t* AllocZeroed(int64_t size, MemVar* handle);
uint8_t* AllocPlain(int64_t size, MemVar* handle);
// Unlocks and frees the block when the handle is not 0; the variable becomes 0.
void FreeBlock(MemVar* handle);

// Locks a block that may come from outside; nullptr when it cannot be locked.
uint8_t* LockBlock(MemVar handle);
uint32_t BlockSize(MemVar handle);

// The one owner of a block: frees it when it goes, unless release() hands it
// on. Moves, never copies.
class OwnedBlock {
 public:
  OwnedBlock() = default;
  // Takes over a block whose address is already known (nothing is locked).
  OwnedBlock(MemVar handle, uint8_t* data) : handle_(handle), data_(data) {}
  // A new block of size bytes, of undefined content or zero-filled; empty
  // when it cannot be had.
  static OwnedBlock Plain(int64_t size) {
    OwnedBlock b;
    b.data_ = AllocPlain(size, &b.handle_);
    return b;
  }
  static OwnedBlock Zeroed(int64_t size) {
    OwnedBlock b;
    b.data_ = AllocZeroed(size, &b.handle_);
    return b;
  }
  OwnedBlock(OwnedBlock&& other) noexcept : handle_(other.handle_), data_(other.data_) {
    other.handle_ = 0;
    other.data_ = nullptr;
  }
  OwnedBlock& operator=(OwnedBlock&& other) noexcept {
    if (this != &other) {
      FreeBlock(&handle_);
      data_ = other.data_;
      handle_ = other.release();
    }
    return *this;
  }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  ~OwnedBlock() { FreeBlock(&handle_); }

  uint8_t* data() const { return data_; }
  MemVar handle() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }
  // Hands the block on: the owner is empty afterwards.
  MemVar release() {
    MemVar h = handle_;
    handle_ = 0;
    data_ = nullptr;
    return h;
  }

 private:
  MemVar handle_ = 0;
  uint8_t* data_ = nullptr;
};
}  // namespace zr
