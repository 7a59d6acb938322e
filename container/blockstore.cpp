#include "container/blockstore.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "codec/codec.h"
#include "container/blockcodec.h"
#include "container/storage.h"
#include "frame/blocks.h"
#include "frame/bytes.h"
#include "platform/platform.h"

namespace zr {
namespace {
// The decoder may read one whole batch (at most 416 bytes) past a coded block.
constexpr uint32_t kReadAhead = 416;
// A stored coded block with its 2-byte header must fit the coded buffer.
constexpr int64_t kMaxCodedStored = int64_t(kCodedBufferSize) - 2;

struct BlockSpan {
  int64_t start;   // within the stored bytes
  int64_t length;  // stored length
  bool coded;
};

int64_t Magnitude(int32_t entry) { return entry < 0 ? -int64_t(entry) : int64_t(entry); }

// Where block i lies, checked against the block bytes so that nothing outside
// them is ever read, whatever the table holds.
StatusCode FindBlock(const StoredBlocks& sb, int32_t i, int32_t p, BlockSpan* out) {
  if (Magnitude(Rd32s(sb.table)) != 1) return ST_BAD_SILO;
  if (i < 0 || i >= sb.count || p < 1 || p > sb.blockLength) return ST_BAD_SILO;
  int32_t entry = Rd32s(sb.table + 4 * int64_t(i));
  int32_t next = Rd32s(sb.table + 4 * int64_t(i) + 4);
  int64_t a = Magnitude(entry), b = Magnitude(next);
  if (a < 1 || b < a) return ST_BAD_SILO;  // entries out of order
  BlockSpan s{a - 1, b - a, entry > 0};
  if (s.coded) {
    // Any length the coded buffer takes: another writer may keep a block coded
    // that does not shrink, or store codes beyond those the block needs (the
    // decoder stops at the plain length and never looks at them).
    if (s.length > kMaxCodedStored || s.start + s.length > sb.dataLength) return ST_BAD_SILO;
  } else {
    // A plain block is its p bytes; only the plain stored form's last entry
    // counts a whole block for the last one.
    bool wholeLast = i == sb.count - 1 && next < 0 && s.length == sb.blockLength;
    if ((s.length != p && !wholeLast) || s.start + p > sb.dataLength) return ST_BAD_SILO;
  }
  *out = s;
  return ST_OK;
}

StatusCode PullStatus(int32_t r) {
  switch (r) {
    case 0:
      return ST_OK;
    case kPullNoWorkspace:
      return ST_NO_MEMORY;
    case kPullBadWritePointer:
      return ST_BAD_BUFFER;
    default:
      return ST_BAD_SILO;  // the coded block does not decode
  }
}

// Decodes a coded block whose span has been checked; tested: dest is known
// writable over p bytes.
StatusCode PullBlock(const StoredBlocks& sb, const BlockSpan& s, int32_t p, CodecWorkspace* ws, uint8_t* dest,
                     bool tested = false) {
  if (!WorkspaceReady(ws)) return ST_NO_MEMORY;
  uint8_t* coded = ws->CodedBuffer;
  Wr16(coded, uint16_t(p));
  std::memcpy(coded + 2, sb.stored + s.start, size_t(s.length));
  // What the decoder reads ahead is cleared, so that a block decodes the same
  // whatever earlier blocks left in the buffer, as long as its codes end
  // within one batch past its stored bytes (every block the encoder writes
  // does). A damaged block whose codes run on further reads on into the
  // buffer as it stands: the decoder is given the buffer, not the block.
  size_t used = size_t(2 + s.length);
  std::memset(coded + used, 0, std::min<size_t>(kReadAhead, kCodedBufferSize - used));
  return PullStatus(tested ? zr_PullTested(ws, int16_t(p), dest) : zr_PullChecked(ws, int16_t(p), dest));
}

StatusCode DecodeBlock(const StoredBlocks& sb, int32_t i, int32_t p, CodecWorkspace* ws, uint8_t* dest,
                       bool tested) {
  BlockSpan s;
  StatusCode st = FindBlock(sb, i, p, &s);
  if (st) return st;
  if (s.coded) return PullBlock(sb, s, p, ws, dest, tested);
  if (!dest) {
    if (!WorkspaceReady(ws)) return ST_NO_MEMORY;
    dest = ws->PlainBuffer;
  }
  std::memcpy(dest, sb.stored + s.start, size_t(p));
  return ST_OK;
}

// Coding a large store is spread over worker threads, the calling thread one
// of them: each thread takes a share of this much content at the least, so
// that a thread's start-up stays small beside its work, and there are at most
// kMaxThreads, which leaves the host's other threads room.
constexpr int64_t kBytesPerThread = 512 * 1024;
constexpr unsigned kMaxThreads = 8;
// The blocks are dealt out in runs, a few per thread, so that a thread given
// blocks that code slowly does not hold up the others for long.
constexpr int32_t kRunsPerThread = 4;
constexpr int32_t kMaxRuns = int32_t(kMaxThreads) * kRunsPerThread;

// Room of a thread's pair coding: the pair encoder's tables and a second
// coded buffer (the first is the workspace's).
constexpr int64_t kPairBuffers = int64_t(kLzwPairTableBytes) + kCodedBufferSize;
// Blocks are coded two at a time only when both are at least this long: the
// pair's larger tables cost more to clear than shorter blocks gain (at 4 KB
// blocks a pair codes no faster than two single blocks, at 1 KB it is slower).
constexpr int32_t kPairMinLength = 8192;
bool CodesPairs(int32_t blockLength, int32_t n) { return n > 1 && blockLength >= kPairMinLength; }

// Where a thread codes two blocks at once: the pair area (null: one block at
// a time) and the coded buffer of the second block.
struct PairRoom {
  uint8_t* area = nullptr;
  uint8_t* coded = nullptr;
  void Carve(uint8_t* b) {
    area = b;
    coded = b ? b + kLzwPairTableBytes : nullptr;
  }
};

// The calling thread's pair room, in a block of its own when it is wanted
// (no room when the block cannot be had: one block at a time then).
struct OwnedPairRoom {
  OwnedBlock buffers;
  PairRoom room;
  explicit OwnedPairRoom(bool wanted) {
    if (wanted) buffers = OwnedBlock::Plain(kPairBuffers);
    room.Carve(buffers.data());
  }
};

// Stores one block's outcome: its coded form (coded, with its header) when
// r says it is shorter, else the block plain. Returns the stored length.
int64_t PutBlock(const uint8_t* block, int32_t p, int32_t r, const uint8_t* coded, uint8_t* at, int64_t offset,
                 uint8_t* entry) {
  if (r > 2 && r < p) {
    std::memcpy(at + offset, coded + 2, size_t(r - 2));
    Wr32(entry, uint32_t(offset + 1));
    return r - 2;
  }
  std::memcpy(at + offset, block, size_t(p));
  Wr32(entry, uint32_t(-(offset + 1)));
  return p;
}

// Codes blocks [first, last) of the content, writing their stored bytes at
// `at` (the run's own place in the stored form: its content's offset, which
// its stored bytes never pass) and their entries, relative to `at`, at
// entries. With pair room, two blocks are coded at a time (the same coded
// blocks as one at a time). Returns the run's stored length.
int64_t CodeRun(const uint8_t* content, int32_t size, int32_t blockLength, int32_t first, int32_t last,
                CodecWorkspace* ws, bool canCode, const PairRoom& pair, uint8_t* at, uint8_t* entries) {
  auto blockAt = [&](int32_t i) { return content + int64_t(i) * blockLength; };
  auto plainOf = [&](int32_t i) {
    return int32_t(std::min<int64_t>(blockLength, size - int64_t(i) * blockLength));
  };
  int64_t offset = 0;
  int32_t i = first;
  if (canCode && pair.area) {
    // Only the last block may be shorter than the others.
    for (; i + 1 < last && plainOf(i + 1) >= kPairMinLength; i += 2) {
      const int32_t pa = plainOf(i), pb = plainOf(i + 1);
      int32_t r[2];
      LzwEncodePair(pair.area, blockAt(i), pa, ws->CodedBuffer, blockAt(i + 1), pb, pair.coded, r);
      uint8_t* entry = entries + 4 * int64_t(i - first);
      offset += PutBlock(blockAt(i), pa, r[0], ws->CodedBuffer, at, offset, entry);
      offset += PutBlock(blockAt(i + 1), pb, r[1], pair.coded, at, offset, entry + 4);
    }
  }
  for (; i < last; ++i) {
    const uint8_t* block = blockAt(i);
    const int32_t p = plainOf(i);
    int32_t r = kPushTooShort;
    if (canCode && p > 2) {
      std::memcpy(ws->PlainBuffer, block, size_t(p));
      r = zr_PushFast32(ws, int16_t(p));
    }
    offset += PutBlock(block, p, r, ws->CodedBuffer, at, offset, entries + 4 * int64_t(i - first));
  }
  return offset;
}

// One store's blocks, dealt out run by run to whichever thread asks next.
struct SharedStore {
  const uint8_t* content;
  int32_t size, blockLength, count;
  int32_t runBlocks, runs;
  uint8_t* out;      // the stored form
  uint8_t* entries;  // the table's entries, behind the room of the content
  int64_t runLength[kMaxRuns];
  std::atomic<int32_t> next{0};
};

void CodeRuns(SharedStore* s, CodecWorkspace* ws, const PairRoom& pair) {
  for (int32_t k; (k = s->next.fetch_add(1, std::memory_order_relaxed)) < s->runs;) {
    const int32_t first = k * s->runBlocks, last = std::min(s->count, first + s->runBlocks);
    s->runLength[k] = CodeRun(s->content, s->size, s->blockLength, first, last, ws, true, pair,
                              s->out + int64_t(first) * s->blockLength, s->entries + 4 * int64_t(first));
  }
}

// A worker thread with coding buffers of its own (the process-wide workspace
// stays the calling thread's).
struct Worker : plat::ThreadJob {
  SharedStore* store = nullptr;
  OwnedBlock buffers;
  CodecWorkspace ws{};
  PairRoom pair;
  plat::ThreadHandle thread = 0;
};
constexpr int64_t kWorkerBuffers =
    int64_t(kTableAreaSize) + kCodedBufferSize + kPlainBufferSize + kPairBuffers;

void RunWorker(plat::ThreadJob* job) {
  Worker* w = static_cast<Worker*>(job);
  CodeRuns(w->store, &w->ws, w->pair);
}

// Threads for a store of size bytes in n blocks, the calling thread included.
unsigned StoreThreads(int32_t size, int32_t n) {
  const int64_t byContent = std::min<int64_t>(size / kBytesPerThread, n);
  const int64_t t = std::min<int64_t>({int64_t(plat::ProcessorCount()), int64_t(kMaxThreads), byContent});
  return unsigned(std::max<int64_t>(t, 1));
}

// Codes all n blocks with `threads` threads (at least 2), each run placed at
// its content's offset in o, then moves the runs together and makes their
// entries absolute: the same bytes as one run over all blocks. Workers whose
// buffers or thread cannot be had are done without; the calling thread codes
// whatever the others leave.
int64_t CodeOnThreads(SharedStore* s, unsigned threads, CodecWorkspace* ws) {
  s->runs = std::min<int32_t>(s->count, int32_t(threads) * kRunsPerThread);
  s->runBlocks = (s->count + s->runs - 1) / s->runs;
  s->runs = (s->count + s->runBlocks - 1) / s->runBlocks;
  const bool pairs = CodesPairs(s->blockLength, s->count);
  Worker workers[kMaxThreads - 1];
  unsigned started = 0;
  for (; started + 1 < threads; ++started) {
    Worker& w = workers[started];
    w.buffers = OwnedBlock::Plain(pairs ? kWorkerBuffers : kWorkerBuffers - kPairBuffers);
    if (!w.buffers) break;
    uint8_t* b = w.buffers.data();
    w.ws.TableArea = b;
    w.ws.CodedBuffer = b + kTableAreaSize;
    w.ws.PlainBuffer = b + kTableAreaSize + kCodedBufferSize;
    if (pairs) w.pair.Carve(b + kTableAreaSize + kCodedBufferSize + kPlainBufferSize);
    w.store = s;
    w.run = RunWorker;
    if (!(w.thread = plat::StartThread(&w))) break;
  }
  // The calling thread's pair room, once the workers have theirs; without
  // it, the calling thread codes one block at a time.
  const OwnedPairRoom pair(pairs);
  CodeRuns(s, ws, pair.room);
  for (unsigned i = 0; i < started; ++i) plat::JoinThread(workers[i].thread);

  int64_t offset = 0;
  for (int32_t k = 0; k < s->runs; ++k) {
    const int32_t first = k * s->runBlocks, last = std::min(s->count, first + s->runBlocks);
    const int64_t from = int64_t(first) * s->blockLength;
    if (offset != from) {
      std::memmove(s->out + offset, s->out + from, size_t(s->runLength[k]));
      for (int32_t i = first; i < last; ++i) {
        uint8_t* e = s->entries + 4 * int64_t(i);
        const int64_t v = Rd32s(e);
        Wr32(e, uint32_t(v > 0 ? v + offset : v - offset));
      }
    }
    offset += s->runLength[k];
  }
  return offset;
}
}  // namespace

StatusCode EncodeSegBlocks(const uint8_t* content, int32_t size, int32_t blockLength, CodecWorkspace* ws,
                           MemVar* out, int32_t* length) {
  *out = 0;
  *length = 0;
  if (size <= 0) return ST_OK;
  if (blockLength < 1 || blockLength > kMaxBlockLength) return ST_BAD_SIZE;
  const int32_t n = BlockCount(size, int16_t(blockLength));
  const int64_t tableBytes = 4 * int64_t(n) + 4;
  MemVar handle = 0;
  // The most the stored form can need: every block plain.
  uint8_t* o = AllocPlain(int64_t(size) + tableBytes, &handle);
  if (!o) return ST_NO_MEMORY;
  // The block bytes never pass the content consumed so far, so the entries
  // are gathered behind the room of the content and moved down at the end:
  // one block for the whole stored form.
  uint8_t* entries = o + size;
  const bool canCode = WorkspaceReady(ws);
  const unsigned threads = canCode ? StoreThreads(size, n) : 1;
  int64_t offset;
  if (threads > 1) {
    SharedStore s;
    s.content = content;
    s.size = size;
    s.blockLength = blockLength;
    s.count = n;
    s.out = o;
    s.entries = entries;
    offset = CodeOnThreads(&s, threads, ws);
  } else {
    // Two blocks at a time where there is room for it, else one.
    const OwnedPairRoom pair(canCode && CodesPairs(blockLength, n));
    offset = CodeRun(content, size, blockLength, 0, n, ws, canCode, pair.room, o, entries);
  }
  Wr32(entries + 4 * int64_t(n), uint32_t(offset + 1));
  std::memmove(o + offset, entries, size_t(tableBytes));
  *out = handle;
  *length = int32_t(offset + tableBytes);
  return ST_OK;
}

StoredBlocks SegBlocks(const SegImage& img) {
  StoredBlocks sb{};
  sb.stored = img.image + img.seg1Offset;
  sb.count = BlockCount(img.d1);
  sb.blockLength = BlockLength(img.d1.BlockSize);
  sb.contentSize = img.d1.ContentSize;
  sb.dataLength = int64_t(img.d1.StoredSize) - TableBytes(img.d1.ContentSize, img.d1.BlockSize);
  sb.table = sb.stored + sb.dataLength;
  return sb;
}

namespace {
// Segment 1's stored form located from its descriptor: 122 when the
// descriptor cannot describe one (no room for the table, a block size no
// content can be cut by). Each block is checked when it is read.
StatusCode LocateBlocks(const SegImage& img, StoredBlocks* sb) {
  if (!img.hasSeg1) return ST_BAD_SEG;
  const SegDescriptor& d = img.d1;
  if (d.ContentSize < 0 || (d.ContentSize > 0 && !UsableBlockSize(d.BlockSize))) return ST_BAD_SILO;
  *sb = SegBlocks(img);
  // An empty segment has no blocks, and its stored bytes may be gone or stale.
  return d.ContentSize > 0 && sb->dataLength < 0 ? ST_BAD_SILO : ST_OK;
}

StatusCode OpenBlocks(SiloRecord* rec, StoredBlocks* sb) {
  SegImage img;
  StatusCode st = OpenSeg1(rec, &img);
  return st ? st : LocateBlocks(img, sb);
}

// Segment 1 (opened by OpenSeg1) can be read whole: 0 or 122. Blocks that do
// not decode show only when they are read.
StatusCode Seg1WholeReadable(const SegImage& img) {
  if (!Compressed(img.d1))
    return img.d1.ContentSize >= 0 && Seg1PlainHolds(img, img.d1.ContentSize) ? ST_OK : ST_BAD_SILO;
  StoredBlocks sb;
  return LocateBlocks(img, &sb);
}
}  // namespace

StatusCode CheckSeg1(const SegImage& img) {
  if (!img.hasSeg1) return ST_BAD_SEG;
  if (!Compressed(img.d1)) return PlainFits(img.d1) ? ST_OK : ST_BAD_SILO;
  StoredBlocks sb;
  StatusCode st = LocateBlocks(img, &sb);
  for (int32_t i = 0; st == ST_OK && i < sb.count; ++i) {
    BlockSpan s;
    st = FindBlock(sb, i, BlockPlainLength(sb, i), &s);
  }
  return st;
}

StatusCode ReadSegBlocks(SiloRecord* rec, uint8_t* dest) {
  StoredBlocks sb;
  StatusCode st = OpenBlocks(rec, &sb);
  if (st) return st;
  // The destination is tested once for the whole content instead of once per
  // block: the host calls one export at a time, so nothing can unmap it
  // before the call returns. When it fails, each block reports as before.
  const bool tested = sb.contentSize > 0 && plat::IsWritable(dest, size_t(sb.contentSize));
  int64_t cursor = 0;
  for (int32_t i = 0; i < sb.count; ++i) {
    const int32_t p = BlockPlainLength(sb, i);
    if ((st = DecodeBlock(sb, i, p, rec->Workspace, dest + cursor, tested))) return st;
    cursor += p;
  }
  return ST_OK;
}

StatusCode ReadSegBlockRange(SiloRecord* rec, int32_t q, int32_t length, uint8_t* dest) {
  StoredBlocks sb;
  StatusCode st = OpenBlocks(rec, &sb);
  if (st) return st;
  if (q < 0 || length < 0 || int64_t(q) + length > sb.contentSize) return ST_BAD_RANGE;
  int32_t i = q / std::max(sb.blockLength, 1);
  int32_t o = q - i * sb.blockLength;  // offset within the first block
  int32_t remaining = length;
  uint8_t* cursor = dest;
  while (remaining > 0) {
    const int32_t p = BlockPlainLength(sb, i);
    const int32_t k = std::min(remaining, p - o);
    BlockSpan s;
    if ((st = FindBlock(sb, i, p, &s))) return st;
    if (s.coded) {
      // Decoded whole into the plain buffer; only the wanted bytes go on.
      if ((st = PullBlock(sb, s, p, rec->Workspace, nullptr))) return st;
      std::memcpy(cursor, rec->Workspace->PlainBuffer + o, size_t(k));
    } else {
      std::memcpy(cursor, sb.stored + s.start + o, size_t(k));
    }
    remaining -= k;
    cursor += k;
    o = 0;
    ++i;
  }
  return ST_OK;
}

StatusCode CopySegData(SiloRecord* rec, uint8_t* dest) {
  SegImage img;
  StatusCode st = OpenSeg1(rec, &img);
  if (st || (st = Seg1WholeReadable(img))) return st;
  if (img.d1.StoredSize == 0 || img.d1.ContentSize == 0) return ST_OK;
  if (!Compressed(img.d1)) {
    std::memcpy(dest, img.image + img.seg1Offset, size_t(img.d1.ContentSize));
    return ST_OK;
  }
  // The whole content: every block decoded straight into the destination.
  return ReadSegBlocks(rec, dest);
}

StatusCode FetchSegData(SiloRecord* rec, MemVar* block, int32_t* size) {
  *block = 0;
  *size = 0;
  SegImage img;
  StatusCode st = OpenSeg1(rec, &img);
  // A descriptor that cannot be read is refused before its size is allocated.
  if (st || (st = Seg1WholeReadable(img))) return st;
  OwnedBlock content = OwnedBlock::Plain(img.d1.ContentSize);
  if (!content) return ST_NO_MEMORY;
  if ((st = CopySegData(rec, content.data()))) return st;
  *block = content.release();
  *size = img.d1.ContentSize;
  return ST_OK;
}

StatusCode SiloToHDta(SiloRecord* rec, int16_t seg, MemVar* outBlock, int32_t* outSize) {
  if (seg != 1) return ST_OK;
  // Without a variable for the handle the block would be lost.
  if (!outBlock) return ST_BAD_BUFFER;
  MemVar block = 0;
  int32_t size = 0;
  StatusCode st = FetchSegData(rec, &block, &size);
  *outBlock = block;
  if (outSize) *outSize = size;
  return st;
}

StatusCode SiloToPDta(SiloRecord* rec, int16_t seg, uint8_t* dest) {
  if (seg != 1) return ST_OK;
  SegImage img;
  StatusCode st = OpenSeg1(rec, &img);
  if (st || (st = Seg1WholeReadable(img))) return st;
  if (!plat::IsWritable(dest, size_t(img.d1.ContentSize))) return ST_BAD_BUFFER;
  return CopySegData(rec, dest);
}
}  // namespace zr
