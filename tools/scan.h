// zarvo2tool: a container file read piece by piece. The prefix, the block
// tables and one block at a time are read from the input; coded blocks are
// decoded by the library, each handed to it as a container of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "os.h"

namespace zt {

constexpr int64_t kPrefixSize = ZRV2_PFX_SIZE;

struct Descriptor {
  int32_t dataOffset = 0, storedSize = 0, contentSize = 0;
  uint16_t tag = 0;
  int16_t blockSize = 0;  // negative while segment 1 is stored compressed
};

struct Prefix {
  uint16_t version = 0;
  int16_t segCount = 0;
  std::string name;
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  Descriptor seg[2];
};

// Something wrong with a file. block is -1 for a finding about the file, the
// prefix or a whole segment; [from, to) is the content range it costs.
struct Finding {
  int segment = -1;
  int64_t block = -1;
  int64_t from = 0, to = 0;
  std::string what;
  bool costly = true;  // false: a sign of damage that costs no content
};

// How one block of segment 1 came out of the walk.
enum class BlockState {
  Decoded,  // a coded block that the library decoded
  Plain,    // stored plain: its bytes cannot be checked
  Partial,  // cut by the end of the file: its first `usable` bytes are back
  Lost,     // damaged, or not to be found
};

struct BlockResult {
  int64_t index = 0;
  int64_t contentStart = 0;
  int32_t plainLength = 0;
  bool coded = false;
  BlockState state = BlockState::Lost;
  int32_t usable = 0;           // bytes of the block given back
  const uint8_t* bytes = nullptr;  // its content, valid during the callback
};

class Container {
 public:
  // Reads the prefix and the tables. A file that is not a container at all
  // (no magic, empty) gives false with the reason in *why.
  bool Open(os::Input& in, std::string* why);

  const Prefix& prefix() const { return prefix_; }
  int64_t imageSize() const { return imageSize_; }
  int64_t fileSize() const { return in_->size(); }
  int64_t base() const { return base_; }  // 4 when a length stands before the image
  int64_t blockCount(int s) const;
  int64_t codedBlocks() const { return coded_; }  // from the table; -1 when it cannot be read
  bool segmentUsable(int s) const { return segOk_[s]; }
  // What the prefix and the tables show, without reading block bytes.
  const std::vector<Finding>& findings() const { return findings_; }

  // The access key state through the library: "none", "guarded (...)".
  std::string KeyState(int32_t key, bool keyGiven) const;

  // Segment 0's content when its stored form is whole; false otherwise.
  bool ReadSegment0(std::vector<uint8_t>* out, std::string* why);

  // Walks every block of segment 1 in order, decoding coded ones, adding
  // findings for what is damaged; onBlock sees each block (its bytes when it
  // is given back). Without decode only the codes' shape is checked.
  // Returns false when the input cannot be read.
  bool Walk(const std::function<void(const BlockResult&)>& onBlock, std::string* why, bool decode = true);

 private:
  bool Read(int64_t offset, void* data, size_t n, std::string* why);
  int64_t Available(int64_t offset, int64_t n) const;
  void Find(int segment, int64_t block, int64_t from, int64_t to, const std::string& what);
  void CheckSegment0Table();
  void ReadSegment1Table();

  os::Input* in_ = nullptr;
  uint8_t raw_[kPrefixSize] = {};
  Prefix prefix_;
  int64_t base_ = 0;
  int64_t imageSize_ = 0;
  int64_t segStart_[2] = {0, 0};
  bool segOk_[2] = {false, false};
  std::vector<int32_t> table1_;  // empty when segment 1's table is not in the file
  int64_t coded_ = -1;
  std::vector<Finding> findings_;
};

// The bytes of a coded block that p plain bytes take, and how many plain
// bytes its complete codes give; valid only when the codes are sound.
struct CodedExtent {
  bool valid = false;     // every code read is a possible code
  bool complete = false;  // the codes reach p plain bytes exactly
  int64_t used = 0;       // bytes the codes occupy
  int32_t produced = 0;   // plain bytes they give
  int64_t codes = 0;      // sound codes read
};
CodedExtent MeasureCoded(const uint8_t* data, int64_t available, int32_t p);

// The largest segment 1 content a container can hold with block size b and
// segment 0 stored in seg0Stored bytes: its image must fit 2^31 - 1 bytes.
int64_t MaxContent(int32_t b, int64_t seg0Stored);

}  // namespace zt
