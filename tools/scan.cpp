// A container file read piece by piece: the prefix, both descriptors, the
// block tables, then segment 1 one block at a time.
#include "scan.h"

#include <algorithm>
#include <cstring>

namespace zt {
namespace {

// Block sizes come from a signed 16-bit field whose sign marks coding in segment 1, so the largest
// magnitude both signs can express is 32767; Open refuses -32768.
constexpr int32_t kMaxBlock = 32767;
// Sound codes in a row that make a block a coded one rather than plain bytes.
constexpr int64_t kCodedEvidence = 32;

// Widened before negating, because the magnitude of INT32_MIN does not fit 32 bits.
int64_t Magnitude(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// Division rounded up: 10 bytes in blocks of 4 make (10 + 3) / 4 = 3 blocks. A zero or negative
// size gives 0, so damaged descriptors cannot cause a division by zero.
int64_t Blocks(int64_t content, int64_t b) { return b > 0 && content > 0 ? (content + b - 1) / b : 0; }

// Expects the prefix in the plain form the library returns, not the bytes as they stand in the
// file.
Prefix DecodePrefix(const uint8_t* p) {
  Prefix x;
  x.version = U16(p + ZRV2_PFX_VERSION);
  x.segCount = I16(p + ZRV2_PFX_SEG_COUNT);
  x.name.assign(reinterpret_cast<const char*>(p + ZRV2_PFX_NAME), ZRV2_PFX_NAME_SIZE);
  while (!x.name.empty() && x.name.back() == ' ') x.name.pop_back();
  x.month = p[ZRV2_PFX_STAMP_MONTH];
  x.day = p[ZRV2_PFX_STAMP_DAY];
  x.year = U16(p + ZRV2_PFX_STAMP_YEAR);
  x.hour = p[ZRV2_PFX_STAMP_HOUR];
  x.minute = p[ZRV2_PFX_STAMP_MINUTE];
  x.second = p[ZRV2_PFX_STAMP_SECOND];
  // Both descriptors are taken whatever segCount says; Open decides how many of them count.
  for (int s = 0; s < 2; ++s) {
    const uint8_t* d = p + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE * s;
    x.seg[s] = {I32(d + ZRV2_DESC_DATA_OFFSET), I32(d + ZRV2_DESC_STORED_SIZE), I32(d + ZRV2_DESC_CONTENT_SIZE),
                U16(d + ZRV2_DESC_SEG_TAG), I16(d + ZRV2_DESC_BLOCK_SIZE)};
  }
  return x;
}

// One coded block as a container of its own, which the library decodes: a
// plain prefix (random words 0), an empty segment 0, and segment 1 holding
// the block and its two-entry table.
int DecodeCoded(const uint8_t* coded, int32_t length, int32_t plain, int32_t b, uint8_t* out) {
  // The two table entries take 8 bytes; the 4 more allocated below are the trailer, which stays
  // zero and so repeats the zero random words.
  const int32_t stored = length + 8;
  Block image(tauAllocMemVar(static_cast<int32_t>(kPrefixSize) + stored + 4, 0));  // zeroed: random words 0
  if (image.handle() == 0) return ST_NO_MEMORY;
  uint8_t* p = image.data();
  std::memcpy(p, "SILO", 4);
  Put16(p + ZRV2_PFX_VERSION, 1);
  Put16(p + ZRV2_PFX_SEG_COUNT, 2);
  std::memcpy(p + ZRV2_PFX_NAME, "CHECK   ", ZRV2_PFX_NAME_SIZE);
  p[ZRV2_PFX_STAMP_MONTH] = 1;
  p[ZRV2_PFX_STAMP_DAY] = 1;
  Put16(p + ZRV2_PFX_STAMP_YEAR, 2000);
  uint8_t* d0 = p + ZRV2_PFX_DESCRIPTORS;
  Put16(d0 + ZRV2_DESC_BLOCK_SIZE, 32000);
  uint8_t* d1 = d0 + ZRV2_DESC_SIZE;
  Put32(d1 + ZRV2_DESC_DATA_OFFSET, static_cast<uint32_t>(kPrefixSize));
  Put32(d1 + ZRV2_DESC_STORED_SIZE, static_cast<uint32_t>(stored));
  Put32(d1 + ZRV2_DESC_CONTENT_SIZE, static_cast<uint32_t>(plain));
  // A negative block size marks the segment as compressed, which makes the library go by the sign
  // of the table entry below.
  Put16(d1 + ZRV2_DESC_BLOCK_SIZE, static_cast<uint16_t>(-b));
  std::memcpy(p + kPrefixSize, coded, static_cast<size_t>(length));
  // Table entries are 1-based positions, positive for a coded block: this one starts at byte 0
  // (entry 1) and ends after length bytes (entry length + 1).
  Put32(p + kPrefixSize + length, 1);
  Put32(p + kPrefixSize + length + 4, static_cast<uint32_t>(length + 1));
  SiloId id = 0;
  int st = zrv2_HSLOToSilo(image.handle(), 0, 0, &id);
  if (st != ST_OK) return st;
  // Given up before the read, so that a failing read cannot have both this Block and the container
  // free the memory.
  image.release();  // the container's now
  st = zrv2_ReadData(id, 0, 1, 0, plain, out, 0);
  zrv2_ReleaseSilo(id);
  return st;
}

}  // namespace

// Follows the codes from data until they have produced p plain bytes or one goes wrong. Three
// results matter to Walk: valid and complete (used is the block's length), valid but not complete
// (the bytes ran out first), and not valid (no coded block, or a damaged one). An available of
// zero or less gives the second with no codes.
CodedExtent MeasureCoded(const uint8_t* data, int64_t available, int32_t p) {
  // Only the lengths of the dictionary's strings are followed: enough to
  // know where the block ends and whether each code could stand there.
  static uint16_t length[8192];
  CodedExtent e;
  e.valid = true;
  int64_t batchStart = 0;
  int64_t code = 0;
  int32_t prevLength = 0;
  // The dictionary starts afresh every 7936 codes. Code number within can refer to entries below
  // 256 + within, all written since that restart, so the static table needs no clearing between
  // calls. Being shared, it does not allow two calls at the same time.
  while (e.produced < p) {
    auto width = [](int64_t c) {
      int batch = static_cast<int>(c % 7936) / 256;
      return batch == 0 ? 9 : batch <= 2 ? 10 : batch <= 6 ? 11 : batch <= 14 ? 12 : 13;
    };
    // Codes lie in batches of 256 of one width, just wide enough for the highest entry. Code 300
    // is in batch 1, so it is 10 bits wide with j = 44: batchStart is 32 * 9 = 288, its first bit
    // is 440, and it spans bytes 343 and 344.
    int within = static_cast<int>(code % 7936);
    int j = within % 256, w = width(code);
    // A full batch of 256 codes of w bits takes 32 * w bytes, so each batch starts on a byte
    // boundary.
    if (j == 0 && code > 0) batchStart += 32 * width(code - 1);
    int64_t bit = static_cast<int64_t>(j) * w;
    int64_t lastByte = batchStart + (bit + w - 1) / 8;
    if (lastByte >= available) return e;  // cut before this code
    uint32_t v = 0;
    // Low bits come first. A code of at most 13 bits starting at bit 7 or lower spans no more than
    // three bytes, which v holds with room to spare.
    for (int64_t k = batchStart + bit / 8, s = 0; k <= lastByte; ++k, s += 8) v |= static_cast<uint32_t>(data[k]) << s;
    uint32_t x = (v >> (bit % 8)) & ((1u << w) - 1);
    uint32_t f = 256 + static_cast<uint32_t>(within);
    int32_t len;
    if (x < 256) {
      len = 1;
    } else if (x < f) {
      // The newest entry is the previous string plus the first byte of this one, so a code may
      // name it while it is still being formed; its length is already known from prevLength.
      len = x == f - 1 ? prevLength + 1 : length[x];
    } else {
      // A code at or above f names an entry that does not exist yet. Right after a restart f is
      // 256, so anything but a single byte is wrong there.
      e.valid = false;
      return e;
    }
    if (f < 8192) length[f] = static_cast<uint16_t>(std::min(len + 1, 65535));
    prevLength = len;
    e.produced += len;
    ++e.codes;
    // Counted in whole bytes, so the unused bits behind the last code belong to the block.
    e.used = lastByte + 1;
    ++code;
  }
  if (e.produced > p) {
    e.valid = false;  // the encoder never ends inside a string
    return e;
  }
  e.complete = true;
  return e;
}

// The largest content of segment 1, stored plain in blocks of b, that keeps the whole image within
// INT32_MAX bytes; 72 is the 68-byte prefix and the 4-byte trailer. Returns 0 when not even an
// empty table leaves room.
int64_t MaxContent(int32_t b, int64_t seg0Stored) {
  const int64_t room = INT32_MAX - 72 - seg0Stored;
  if (b < 1 || room <= 4) return 0;
  auto stored = [&](int64_t c) { return c + 4 * Blocks(c, b) + 4; };
  // Solves c + 4c/b = room - 4, which ignores that a short last block needs a full table entry;
  // the loops then correct it. With b = 4 and room = 17 it gives 6, which needs 6 + 8 + 4 = 18, so
  // c drops to 5, which needs exactly 17.
  int64_t c = (room - 4) * b / (b + 4);
  while (c > 0 && stored(c) > room) --c;
  while (stored(c + 1) <= room) ++c;
  return std::min<int64_t>(c, INT32_MAX);
}

// False means that the system failed to read. The end of the file is no failure: the missing bytes
// become zeros, so callers who must tell the two apart ask Available first.
bool Container::Read(int64_t offset, void* data, size_t n, std::string* why) {
  std::string error;
  int64_t got = in_->ReadAt(offset, data, n, &error);
  if (got < 0) {
    *why = "cannot read " + in_->name() + ": " + error;
    return false;
  }
  if (static_cast<size_t>(got) < n) std::memset(static_cast<uint8_t*>(data) + got, 0, n - static_cast<size_t>(got));
  return true;
}

// How many of the n bytes at offset the file really has. n must not be negative, as std::clamp
// needs ordered bounds.
int64_t Container::Available(int64_t offset, int64_t n) const {
  return std::clamp<int64_t>(in_->size() - offset, 0, n);
}

// Segment -1 stands for the container as a whole and block -1 for no single block; from and to
// bound the affected content, to excluded.
void Container::Find(int segment, int64_t block, int64_t from, int64_t to, const std::string& what) {
  findings_.push_back({segment, block, from, to, what});
}

int64_t Container::blockCount(int s) const {
  const Descriptor& d = prefix_.seg[s];
  return Blocks(d.contentSize, Magnitude(d.blockSize));
}

// Returns false when there is no prefix to work with or a read fails. Damage behind a readable
// prefix is recorded as findings and still returns true, with segOk_ telling which segments the
// other methods may use. The input is kept by pointer and must outlive the container.
bool Container::Open(os::Input& in, std::string* why) {
  in_ = &in;
  const int64_t size = in.size();
  if (size == 0) {
    *why = "empty file: it holds no container";
    return false;
  }
  uint8_t head[8] = {};
  if (!Read(0, head, sizeof head, why)) return false;
  if (std::memcmp(head, "SILO", 4) == 0) {
    base_ = 0;
  } else if (size >= 8 && std::memcmp(head + 4, "SILO", 4) == 0) {
    // Four bytes of length may stand before the container; base_ is added to every position in the
    // file from here on.
    base_ = 4;
  } else {
    *why = "not a container (no \"SILO\" at its start)";
    return false;
  }
  if (size - base_ < kPrefixSize) {
    *why = "truncated: " + std::to_string(size) + " bytes, less than the 68-byte prefix";
    return false;
  }
  // raw_ keeps the prefix as stored, because the trailer is compared with its stored random words,
  // not with the decoded ones.
  if (!Read(base_, raw_, kPrefixSize, why)) return false;
  Block copy = Block::Copy(raw_, kPrefixSize);
  uint8_t plain[kPrefixSize];
  int st = zrv2_GetHSLOPfx(copy.handle(), 0, plain);
  if (st != ST_OK) {
    *why = "the library reads no prefix: " + StatusText(st);
    return false;
  }
  prefix_ = DecodePrefix(plain);

  if (prefix_.version != 1) Find(-1, -1, 0, 0, "format version " + std::to_string(prefix_.version) + ", expected 1");
  int segs = prefix_.segCount;
  if (segs < 1 || segs > 2) {
    Find(-1, -1, 0, 0, "segment count " + std::to_string(segs) + ", expected 1 or 2: the descriptors cannot be trusted");
    segs = 0;
  }
  // Prefix and trailer; each sound segment adds its stored size below.
  imageSize_ = kPrefixSize + 4;
  int64_t offset = base_ + kPrefixSize;
  bool placed = true;  // segment 1 is found only behind a sound segment 0
  for (int s = 0; s < segs; ++s) {
    const Descriptor& d = prefix_.seg[s];
    // A segment's place is the sum of the stored sizes before it; the descriptor's own data offset
    // is not consulted. One bad descriptor therefore leaves what follows without a place.
    segStart_[s] = offset;
    int64_t b = Magnitude(d.blockSize);
    int64_t n = Blocks(d.contentSize, b);
    std::string bad;
    if (d.storedSize < 0 || d.contentSize < 0) {
      bad = "a negative size";
    } else if (d.contentSize > 0 && (b < 1 || b > kMaxBlock)) {
      bad = "block size " + std::to_string(d.blockSize);
    } else if (d.storedSize == 0 && d.contentSize > 0) {
      bad = "content without stored bytes";
    } else if (d.storedSize > 0 && (s == 0 || d.blockSize > 0) && d.storedSize != d.contentSize + 4 * n + 4) {
      // A plain segment holds its content, 4 bytes per block and one closing entry: 10 bytes in
      // blocks of 4 need 10 + 12 + 4 = 26.
      bad = "stored size " + std::to_string(d.storedSize) + " for " + std::to_string(d.contentSize) +
            " plain bytes, expected " + std::to_string(d.contentSize + 4 * n + 4);
    } else if (d.storedSize > 0 && (d.storedSize < 4 * n + 4 || d.storedSize - 4 * n - 4 > d.contentSize)) {
      // Coding can shrink a block but not enlarge it, so the block bytes left after the table may
      // be fewer than the content, not more.
      bad = "stored size " + std::to_string(d.storedSize) + " does not fit " + std::to_string(d.contentSize) +
            " content bytes in blocks of " + std::to_string(b);
    }
    if (!bad.empty()) {
      Find(s, -1, 0, std::max<int32_t>(d.contentSize, 0), "descriptor damaged: " + bad);
    } else {
      segOk_[s] = placed;
    }
    if (bad.empty() && placed) {
      offset += d.storedSize;
      imageSize_ += d.storedSize;
    } else {
      placed = false;
    }
  }
  if (placed && base_ + imageSize_ > size) {
    Find(-1, -1, 0, 0,
         "truncated: the prefix describes " + std::to_string(imageSize_) + " bytes, the file has " +
             std::to_string(size - base_) + (base_ ? " after its 4-byte length" : ""));
  } else if (placed) {
    uint8_t trailer[4];
    if (!Read(base_ + imageSize_ - 4, trailer, 4, why)) return false;
    if (std::memcmp(trailer, raw_ + 8, 4) != 0) {
      Find(-1, -1, 0, 0, "trailer does not repeat the prefix's random words");
      findings_.back().costly = false;
    }
  }
  // Runs after the layout is settled: a damaged table clears segOk_[0] but does not move segment
  // 1, whose place rests on the descriptors alone.
  if (segOk_[0]) CheckSegment0Table();
  if (segs == 2 && segOk_[1]) ReadSegment1Table();
  return true;
}

void Container::CheckSegment0Table() {
  const Descriptor& d = prefix_.seg[0];
  // An empty segment may be stored without even the closing entry.
  if (d.storedSize == 0) return;
  int64_t b = Magnitude(d.blockSize), n = blockCount(0);
  int64_t at = segStart_[0] + d.contentSize;
  if (Available(segStart_[0], d.storedSize) < d.storedSize) {
    Find(0, -1, 0, d.contentSize, "cut by the end of the file");
    segOk_[0] = false;
    return;
  }
  std::vector<uint8_t> t(static_cast<size_t>(4 * n + 4));
  std::string why;
  if (!Read(at, t.data(), t.size(), &why)) {
    Find(0, -1, 0, d.contentSize, why);
    segOk_[0] = false;
    return;
  }
  for (int64_t i = 0; i <= n; ++i) {
    // Segment 0 holds plain blocks, whose entries are negative 1-based positions, and closes with
    // the content size. For 10 bytes in blocks of 4 that is -1, -5, -9, 10.
    int64_t want = i < n ? -(1 + i * b) : d.contentSize;
    if (I32(&t[static_cast<size_t>(4 * i)]) != want) {
      Find(0, i < n ? i : -1, 0, d.contentSize, "block table entry " + std::to_string(i) + " damaged");
      segOk_[0] = false;
    }
  }
}

void Container::ReadSegment1Table() {
  const Descriptor& d = prefix_.seg[1];
  if (d.contentSize == 0) {
    coded_ = 0;
    return;
  }
  const int64_t b = Magnitude(d.blockSize), n = blockCount(1);
  const int64_t tableBytes = 4 * n + 4, blockBytes = d.storedSize - tableBytes;
  const int64_t at = segStart_[1] + blockBytes;
  // Leaves table1_ empty, which tells Walk to find the blocks by their codes. No content range is
  // given, since the blocks may still be recovered.
  if (Available(at, tableBytes) < tableBytes) {
    Find(1, -1, 0, 0, "block table lost: the file ends before it");
    return;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(tableBytes));
  std::string why;
  if (!Read(at, raw.data(), raw.size(), &why)) {
    Find(1, -1, 0, d.contentSize, why);
    return;
  }
  // One entry more than blocks: the length of block i is the distance from entry i to entry i + 1.
  table1_.resize(static_cast<size_t>(n + 1));
  for (int64_t i = 0; i <= n; ++i) table1_[static_cast<size_t>(i)] = I32(&raw[static_cast<size_t>(4 * i)]);
  coded_ = 0;
  auto range = [&](int64_t i) { return std::pair<int64_t, int64_t>(i * b, std::min<int64_t>(i * b + b, d.contentSize)); };
  if (d.blockSize > 0) {
    // Here the closing entry follows the same pattern as the others, and a fault in it is reported
    // on the last block.
    for (int64_t i = 0; i <= n; ++i)
      if (table1_[static_cast<size_t>(i)] != -(1 + i * b))
        Find(1, std::min(i, n - 1), range(std::min(i, n - 1)).first, range(std::min(i, n - 1)).second,
             "block table entry " + std::to_string(i) + " damaged (the block's place is known all the same)");
    return;
  }
  // The sign tells coded (positive) from plain, the magnitude the 1-based start. With blocks of
  // 4096 and 5000 content bytes, entries 1, -1001, 1905 mean a coded block of 1000 bytes, then a
  // plain one of 904. A coded block takes from 2 to p - 3 bytes, a plain one exactly p, and the
  // last must end where the table begins.
  for (int64_t i = 0; i < n; ++i) {
    int32_t e = table1_[static_cast<size_t>(i)], next = table1_[static_cast<size_t>(i + 1)];
    auto [from, to] = range(i);
    int64_t p = to - from, a = Magnitude(e) - 1, len = Magnitude(next) - Magnitude(e);
    bool ok = (i > 0 || a == 0) && a >= 0 && len >= 0 && a + len <= blockBytes &&
              (e > 0 ? len >= 2 && len <= p - 3 : len == p) && (i + 1 < n || (next > 0 && a + len == blockBytes));
    if (e > 0) ++coded_;
    if (!ok)
      Find(1, i, from, to,
           "block table entries " + std::to_string(i) + " and " + std::to_string(i + 1) + " do not locate it");
  }
}

// Lets the library judge the key on a short head of the file, so it costs little even for a large
// container. Open must have succeeded first.
std::string Container::KeyState(int32_t key, bool keyGiven) const {
  int64_t n = std::min<int64_t>(in_->size() - base_, kPrefixSize + 32);
  std::vector<uint8_t> head(static_cast<size_t>(n));
  std::string why;
  // Anything but the full count fails, since n was already limited to what the file has.
  if (in_->ReadAt(base_, head.data(), head.size(), &why) != n) return "unknown (the prefix cannot be read)";
  Block image = Block::Copy(head.data(), head.size());
  SiloId id = 0;
  int st = zrv2_HSLOToSilo(image.handle(), key, 2, &id);
  if (st == ST_ACCESS_DENIED) {
    image.release();  // freed by the library with the refused container
    return keyGiven ? "guarded (the key given is refused)" : "guarded (no key given)";
  }
  if (st != ST_OK) return "unknown: " + StatusText(st);
  image.release();
  uint8_t plain[kPrefixSize];
  st = zrv2_GetSiloPfx(id, key, plain);
  zrv2_ReleaseSilo(id);
  if (st != ST_OK) return "unknown: " + StatusText(st);
  // The library accepted the key, but it does so for an unguarded container too; the access key in
  // the decoded prefix tells the two apart.
  return U32(plain + ZRV2_PFX_ACCESS_KEY) == 0 ? "none" : "guarded (the key given fits)";
}

bool Container::ReadSegment0(std::vector<uint8_t>* out, std::string* why) {
  if (!segOk_[0]) {
    *why = prefix_.segCount >= 1 ? "segment 0 is damaged" : "segment 0 cannot be found";
    return false;
  }
  // The content stands at the start of the segment in one run, so the table behind it is not
  // needed for reading.
  out->resize(static_cast<size_t>(prefix_.seg[0].contentSize));
  return out->empty() || Read(segStart_[0], out->data(), out->size(), why);
}

// Hands each block of segment 1 to onBlock once, in order, lost ones included, and returns false
// just for a failed read. r.bytes points into a buffer the next block overwrites, so a callback
// must copy what it keeps. Damage is added to the findings, so a second walk records it again.
bool Container::Walk(const std::function<void(const BlockResult&)>& onBlock, std::string* why, bool decode) {
  if (prefix_.segCount != 2 || !segOk_[1]) return true;
  const Descriptor& d = prefix_.seg[1];
  const int32_t b = static_cast<int32_t>(Magnitude(d.blockSize));
  const int64_t n = blockCount(1);
  const int64_t blockBytes = d.storedSize - (4 * n + 4);
  const bool compressed = d.blockSize < 0;
  std::vector<uint8_t> stored(static_cast<size_t>(b) + 8), plain(static_cast<size_t>(b));
  const bool haveTable = !table1_.empty();
  int64_t pos = 0;      // where the next block starts within the block bytes
  bool placed = true;   // whether pos is known

  for (int64_t i = 0; i < n; ++i) {
    BlockResult r;
    r.index = i;
    r.contentStart = i * b;
    r.plainLength = static_cast<int32_t>(std::min<int64_t>(b, d.contentSize - r.contentStart));
    const int32_t p = r.plainLength;
    const int64_t to = r.contentStart + p;
    auto lose = [&](const std::string& what) {
      r.state = BlockState::Lost;
      Find(1, i, r.contentStart, to, what);
    };

    // Plain blocks lie at i * b, so neither the table nor the state of earlier blocks matters.
    if (!compressed) {
      int64_t have = Available(segStart_[1] + r.contentStart, p);
      if (!Read(segStart_[1] + r.contentStart, plain.data(), static_cast<size_t>(have), why)) return false;
      r.bytes = plain.data();
      r.usable = static_cast<int32_t>(have);
      if (have == p) {
        r.state = BlockState::Plain;
      } else if (have > 0) {
        r.state = BlockState::Partial;
        Find(1, i, r.contentStart + have, to, "cut by the end of the file after " + std::to_string(have) + " bytes");
      } else {
        lose("beyond the end of the file");
      }
      onBlock(r);
      continue;
    }

    // Where the table puts the block, when it says something sound.
    int64_t ta = -1, tlen = -1;
    bool tcoded = false;
    if (haveTable) {
      // The same test as in ReadSegment1Table, without its demands on the closing entry: a wrong
      // end there need not cost the last block.
      int32_t e = table1_[static_cast<size_t>(i)], next = table1_[static_cast<size_t>(i + 1)];
      int64_t a = Magnitude(e) - 1, len = Magnitude(next) - Magnitude(e);
      if ((i > 0 || a == 0) && a >= 0 && len >= 0 && a + len <= blockBytes &&
          (e > 0 ? len >= 2 && len <= p - 3 : len == p)) {
        ta = a;
        tlen = len;
        tcoded = e > 0;
      }
    }
    // After a block of unknown length, the first sound entry gives the position back. While pos is
    // known it wins over the table, and an entry that disagrees with it is not followed.
    if (!placed && ta >= 0) {
      pos = ta;
      placed = true;
    }
    if (!placed) {
      lose("cannot be located: the block table is damaged");
      onBlock(r);
      continue;
    }
    // Also limited to the block bytes, so that the table behind them is not read as codes.
    const int64_t have = std::min<int64_t>(Available(segStart_[1] + pos, b), std::max<int64_t>(blockBytes - pos, 0));
    if (!Read(segStart_[1] + pos, stored.data(), static_cast<size_t>(have), why)) return false;
    std::fill(stored.begin() + have, stored.end(), 0);

    int64_t len;
    bool coded;
    bool fromTable = ta == pos;
    if (fromTable) {
      len = tlen;
      coded = tcoded;
    } else {
      // The table is lost or wrong here: the codes tell where a coded block
      // ends; what does not read as one is taken for a plain block.
      CodedExtent x = MeasureCoded(stored.data(), std::min<int64_t>(have, p - 3), p);
      // A coded block is at most p - 3 bytes long. Sound codes that reach that limit without
      // yielding p bytes are taken for plain data; if the bytes ran out sooner, it counts as a
      // coded block that was cut. Its length have + 1 is there to make the cut test below succeed.
      coded = x.valid && (x.complete || have < p - 3);
      len = x.complete ? x.used : coded ? have + 1 : p;  // a cut coded block reaches past the end
      int64_t next = -1;
      if (haveTable) {
        // Even when this block's own entry is wrong, the next one may show where it ends. If that
        // is exactly pos + p, the block is accepted as plain.
        int64_t m = Magnitude(table1_[static_cast<size_t>(i + 1)]) - 1;
        if (m >= pos && m <= blockBytes) next = m;
      }
      if (!coded && haveTable && next != pos + p) {
        // Neither its codes nor the table say where it lies; the next sound
        // entry, if any, tells where the following block starts.
        lose("damaged: neither the block table nor its codes locate it");
        placed = next >= 0;
        if (placed) pos = next;
        onBlock(r);
        continue;
      }
      if (!coded && !haveTable && x.codes >= kCodedEvidence) {
        // Many sound codes, then a wrong one: a damaged coded block, whose
        // end is unknown. The next block is searched for by its codes.
        lose("coded block damaged, and the block table is lost");
        placed = false;
        if (i + 1 < n) {
          int32_t p2 = static_cast<int32_t>(std::min<int64_t>(b, d.contentSize - (i + 1) * b));
          int64_t span = std::min<int64_t>(Available(segStart_[1] + pos, 2 * b), std::max<int64_t>(blockBytes - pos, 0));
          std::vector<uint8_t> window(static_cast<size_t>(span));
          if (!Read(segStart_[1] + pos, window.data(), window.size(), why)) return false;
          // Tries each length a coded block can have, 2 to p - 3, and takes the first place from
          // which codes yield exactly the next block's p2 bytes. A plain successor cannot be
          // recognised this way; without a table all later blocks are then lost too.
          for (int64_t q = 2; q < std::min<int64_t>(p - 2, span); ++q) {
            CodedExtent y = MeasureCoded(window.data() + q, std::min<int64_t>(span - q, p2 - 3), p2);
            if (y.valid && y.complete) {
              pos += q;
              placed = true;
              break;
            }
          }
        }
        onBlock(r);
        continue;
      }
    }
    r.coded = coded;
    if (pos + len > blockBytes) {
      lose("reaches beyond the segment's block bytes");
      placed = false;
      onBlock(r);
      continue;
    }
    // Advanced before the content is examined, so that a block which fails to decode does not take
    // the place of the next one with it.
    pos += len;
    if (have < len) {
      // Cut by the end of the file: what the complete part gives back.
      if (coded) {
        // Builds a smaller container whose content size is what the surviving codes produce, so
        // the library can decode a block that lacks its end. This happens even when decode is
        // false.
        CodedExtent x = MeasureCoded(stored.data(), have, p);
        if (x.valid && x.produced > 0 && have >= 2 &&
            DecodeCoded(stored.data(), static_cast<int32_t>(have), x.produced, b, plain.data()) == ST_OK)
          r.usable = x.produced;
      } else {
        std::memcpy(plain.data(), stored.data(), static_cast<size_t>(have));
        r.usable = static_cast<int32_t>(have);
      }
      r.bytes = plain.data();
      r.state = r.usable > 0 ? BlockState::Partial : BlockState::Lost;
      Find(1, i, r.contentStart + r.usable, to,
           have == 0 ? "beyond the end of the file"
                     : "cut by the end of the file; " + std::to_string(r.usable) + " of its bytes are back");
      onBlock(r);
      continue;
    }
    if (!coded) {
      std::memcpy(plain.data(), stored.data(), static_cast<size_t>(p));
      r.bytes = plain.data();
      r.usable = p;
      r.state = BlockState::Plain;
      onBlock(r);
      continue;
    }
    CodedExtent x = MeasureCoded(stored.data(), len, p);
    // With decode false the codes are just measured and plain is not filled, so r.bytes then holds
    // nothing of this block; state and lengths are what the callback can use.
    int st = decode ? DecodeCoded(stored.data(), static_cast<int32_t>(len), p, b, plain.data()) : ST_OK;
    if (st != ST_OK) {
      lose("coded block does not decode (" + StatusText(st) + ")");
    } else if (!x.valid || !x.complete || x.used != len) {
      // Successful decoding is not enough: the codes must also end at the very byte the block's
      // length gives.
      lose("coded block damaged: its codes " +
           (x.valid && x.complete ? "take " + std::to_string(x.used) + " bytes" : std::string("are not sound")) +
           ", the table gives it " + std::to_string(len));
    } else {
      r.state = BlockState::Decoded;
      r.bytes = plain.data();
      r.usable = p;
    }
    onBlock(r);
  }
  return true;
}

}  // namespace zt
