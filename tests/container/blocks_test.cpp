// The compressed stored form of segment 1: the encoder's output, the whole
// and range readers, and what they do with a damaged block table.
#include "storage_fixture.h"

using namespace zrtest;
using zr::Rd32s;

namespace {
Bytes StoredBytes(const Container& c) {
  const uint8_t* s = c.Seg1Bytes();
  return Bytes(s, s + c.D(1).StoredSize);
}
}  // namespace

TEST(BlockStore, StoredFormExamples) {
  struct Case {
    const char* name;
    Bytes content;
    int16_t blockSize;
    bool compress;
    int32_t storedSize;
    std::vector<int32_t> table;
  };
  const Case cases[] = {
      {"forty 0x61 coded", Bytes(40, 0x61), 32000, true, 19, {1, 12}},
      {"abcdefghij compressed, no block shrinks", B("abcdefghij"), 4, true, 26, {-1, -5, -9, 11}},
      {"abcdefghij plain", B("abcdefghij"), 4, false, 26, {-1, -5, -9, -13}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Container c;
    c.SetBlockSize(k.blockSize);
    ASSERT_EQ(c.Store(k.content, k.compress), ST_OK);
    EXPECT_EQ(c.D(1).StoredSize, k.storedSize);
    EXPECT_EQ(c.D(1).ContentSize, int32_t(k.content.size()));
    EXPECT_EQ(c.D(1).BlockSize, k.compress ? -k.blockSize : k.blockSize);
    EXPECT_EQ(c.Table(), k.table);
    EXPECT_EQ(c.Read(), k.content);
  }
  // The coded block is the codec's without its 2-byte header.
  Container c;
  ASSERT_EQ(c.Store(Bytes(40, 0x61), true), ST_OK);
  EXPECT_EQ(StoredBytes(c), (Bytes{0x61, 0x00, 0x06, 0x14, 0x38, 0x90, 0x60, 0x41, 0x83, 0x02, 0x01, 1, 0, 0, 0,
                                   0x0C, 0, 0, 0}));
}

TEST(BlockStore, Seg0TableEndsWithItsLength) {
  Container c;
  zr::SegDescriptor d = c.D(0);
  d.BlockSize = 4;
  zr::PutDesc(c.rec->Prefix, 0, d);
  Bytes v = B("abcdefghij");
  ASSERT_EQ(zr::ReplaceSeg0Data(c.rec, v.data(), 10), ST_OK);
  EXPECT_EQ(c.D(0).StoredSize, 26);
  EXPECT_EQ(c.Seg0Table(), (std::vector<int32_t>{-1, -5, -9, 10}));
}

TEST(BlockStore, SeventyThousandBytesInThreeBlocks) {
  Container c;
  Bytes content = Compressible(70000);
  ASSERT_EQ(c.Store(content, true), ST_OK);
  std::vector<int32_t> t = c.Table();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], 1);
  for (int32_t e : t) EXPECT_GT(e, 0) << "every block codes shorter";
  EXPECT_EQ(c.D(1).StoredSize, t[3] - 1 + 16);
  EXPECT_EQ(c.Read(), content);
  // The last block is 6000 bytes long.
  EXPECT_EQ(c.ReadRange(64000, 6000), Bytes(content.begin() + 64000, content.end()));
}

TEST(BlockStore, MixedBlocksReadBackWholeAndByRange) {
  const int32_t bs = 300;
  Bytes content;
  for (int i = 0; i < 7; ++i) {
    Bytes part = i % 2 ? Random(bs, uint32_t(i)) : Compressible(bs, uint32_t(i));
    content.insert(content.end(), part.begin(), part.end());
  }
  content.resize(content.size() - 100);  // a short last block
  Container c;
  c.SetBlockSize(bs);
  ASSERT_EQ(c.Store(content, true), ST_OK);
  std::vector<int32_t> t = c.Table();
  ASSERT_EQ(t.size(), 8u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(t[size_t(i)] > 0, i % 2 == 0) << "entry " << i;
  EXPECT_EQ(c.Read(), content);
  const int32_t n = int32_t(content.size());
  for (int32_t q : {0, 1, bs - 1, bs, 2 * bs - 5, 5 * bs + 17, n - 1, n})
    for (int32_t m : {0, 1, 5, bs, bs + 10, 3 * bs}) {
      if (q + m > n) continue;
      EXPECT_EQ(c.ReadRange(q, m), Bytes(content.begin() + q, content.begin() + q + m)) << q << "+" << m;
    }
}

// A range read decodes only the blocks that cover it: damage elsewhere in
// the table does not reach it.
TEST(BlockStore, RangeReadTouchesOnlyItsBlocks) {
  const int32_t bs = 200;
  Bytes content = Compressible(4 * bs);
  Container c;
  c.SetBlockSize(bs);
  ASSERT_EQ(c.Store(content, true), ST_OK);
  uint8_t* table = c.Seg1Bytes() + c.D(1).StoredSize - 20;
  // Blocks 0 and 3 turn plain with a coded block's length: not valid.
  zr::Wr32(table, uint32_t(-Rd32s(table)));
  zr::Wr32(table + 12, uint32_t(-Rd32s(table + 12)));
  EXPECT_EQ(c.ReadRange(2 * bs - 10, 20), Bytes(content.begin() + 2 * bs - 10, content.begin() + 2 * bs + 10));
  Bytes out(20, 0xEE);
  EXPECT_EQ(zr::ReadSegData(c.rec, bs - 10, 20, out.data()), ST_BAD_SILO);
  EXPECT_EQ(zr::ReadSegData(c.rec, 3 * bs + 5, 10, out.data()), ST_BAD_SILO);
  EXPECT_EQ(zr::ReadSegData(c.rec, bs, 0, out.data()), ST_OK) << "a read of nothing decodes nothing";
}

// Whatever the table holds, the readers stay inside the stored bytes, the
// workspace and the destination (the sanitizer build checks the "inside"),
// and report what they detect as 122.
TEST(BlockStore, DamagedTablesAreRefused) {
  const int32_t bs = 100;
  Bytes content = Compressible(3 * bs);
  content.insert(content.end(), 50, 'z');  // 350 bytes, four blocks, all coded
  struct Case {
    const char* name;
    int entry;
    int32_t value;  // written to that entry
    int32_t q;      // a range read over the damaged block
    bool flip = false;  // the entry's sign flipped instead
  };
  const Case cases[] = {
      {"first entry 5", 0, 5, 250},
      {"first entry 0", 0, 0, 250},
      {"first entry INT32_MIN", 0, INT32_MIN, 250},
      {"entries out of order", 2, 2, 105},
      {"block beyond the block bytes", 4, 100000, 305},
      {"last entry INT32_MIN", 4, INT32_MIN, 305},
      {"plain block of another length", 3, 0, 305, true},
  };
  plat::seam::CaptureMessages(true);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Container c;
    c.SetBlockSize(bs);
    ASSERT_EQ(c.Store(content, true), ST_OK);
    std::vector<int32_t> t = c.Table();
    ASSERT_EQ(t.size(), 5u);
    for (int32_t e : t) ASSERT_GT(e, 0);
    uint8_t* table = c.Seg1Bytes() + c.D(1).StoredSize - 20;
    uint8_t* e = table + 4 * k.entry;
    zr::Wr32(e, k.flip ? uint32_t(-Rd32s(e)) : uint32_t(k.value));
    Bytes whole(content.size(), 0xEE);
    EXPECT_EQ(zr::ReadSegData(c.rec, 0, int32_t(whole.size()), whole.data()), ST_BAD_SILO);
    Bytes part(40);
    EXPECT_EQ(zr::ReadSegData(c.rec, k.q, 40, part.data()), ST_BAD_SILO);
    MemVar block = 77;
    int32_t size = 77;
    EXPECT_EQ(zr::FetchSegData(c.rec, &block, &size), ST_BAD_SILO);
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(size, 0);
  }
  // A coded block that does not decode: the decoder's message, and 122.
  Container c;
  c.SetBlockSize(bs);
  ASSERT_EQ(c.Store(content, true), ST_OK);
  uint8_t* s = c.Seg1Bytes();
  s[0] = 0xFF;  // the first code becomes 511, which nothing has defined yet
  s[1] = 0xFF;
  plat::seam::TakeMessages();
  Bytes whole(content.size());
  EXPECT_EQ(zr::ReadSegData(c.rec, 0, int32_t(whole.size()), whole.data()), ST_BAD_SILO);
  std::vector<plat::seam::Message> m = plat::seam::TakeMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text, "Zarvo1.dll: Buffer overrun");
  EXPECT_EQ(m[0].caption, "TrMain:zr_PullFast32");
  EXPECT_EQ(c.ReadRange(bs, 2 * bs), Bytes(content.begin() + bs, content.begin() + 3 * bs));
}

// A coded length the coded buffer cannot hold is refused before any copy.
TEST(BlockStore, CodedLengthBeyondTheCodedBuffer) {
  Container c;
  c.SetBlockSize(32000);
  // A plain segment big enough to hold a 33600-byte "coded" block, then the
  // table rewritten by hand: block 0 coded, 33600 bytes long.
  Bytes big = Random(40000);
  ASSERT_EQ(c.Store(big, false), ST_OK);
  c.SetBlockSize(-32000);
  uint8_t* table = c.Seg1Bytes() + 40000;
  zr::Wr32(table, 1);
  zr::Wr32(table + 4, -33601);
  zr::Wr32(table + 8, -(33601 + 6400));
  zr::SegDescriptor d = c.D(1);
  ASSERT_EQ(d.StoredSize, 40000 + 12);
  Bytes out(40000);
  EXPECT_EQ(zr::ReadSegData(c.rec, 0, 40000, out.data()), ST_BAD_SILO);
  EXPECT_EQ(zr::ReadSegData(c.rec, 10, 10, out.data()), ST_BAD_SILO);
}

// Random damage anywhere in the table: 0 or 122, never a stray access.
TEST(BlockStore, RandomTableDamageStaysInside) {
  const int32_t bs = 64;
  Bytes content;
  for (int i = 0; i < 6; ++i) {
    Bytes part = i % 3 == 1 ? Random(bs, uint32_t(i)) : Compressible(bs, uint32_t(i));
    content.insert(content.end(), part.begin(), part.end());
  }
  std::mt19937 r(7);
  plat::seam::CaptureMessages(true);
  Container c;
  c.SetBlockSize(bs);
  ASSERT_EQ(c.Store(content, true), ST_OK);
  const int32_t n = int32_t(c.Table().size());
  uint8_t* table = c.Seg1Bytes() + c.D(1).StoredSize - 4 * n;
  std::vector<uint8_t> good(table, table + 4 * n);
  for (int round = 0; round < 300; ++round) {
    std::memcpy(table, good.data(), good.size());
    for (int k = 0; k < 1 + round % 3; ++k) {
      int e = int(r() % uint32_t(n));
      int32_t v = Rd32s(table + 4 * e);
      switch (r() % 4) {
        case 0: v = -v; break;
        case 1: v += int32_t(r() % 200) - 100; break;
        case 2: v = int32_t(r()); break;
        default: v = int32_t(r() % 600) - 300; break;
      }
      zr::Wr32(table + 4 * e, uint32_t(v));
    }
    Bytes out(content.size());
    StatusCode st = zr::ReadSegData(c.rec, 0, int32_t(out.size()), out.data());
    EXPECT_TRUE(st == ST_OK || st == ST_BAD_SILO) << st;
    int32_t q = int32_t(r() % content.size());
    Bytes part(size_t(int32_t(content.size()) - q));
    st = zr::ReadSegData(c.rec, q, int32_t(part.size()), part.data());
    EXPECT_TRUE(st == ST_OK || st == ST_BAD_SILO) << st;
  }
  plat::seam::TakeMessages();
}

TEST(BlockStore, EncoderOutOfMemoryLeavesNothingBehind) {
  Bytes content = Compressible(1000);
  int64_t live = plat::seam::LiveBlocks();
  MemVar out = 5;
  int32_t length = 5;
  plat::seam::FailAllocation(1);
  EXPECT_EQ(zr::EncodeSegBlocks(content.data(), 1000, 100, &zr::Lib().Workspace, &out, &length), ST_NO_MEMORY);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
}

// Without a workspace every block is stored plain, and a coded block cannot
// be read back.
TEST(BlockStore, WithoutWorkspace) {
  Container c;
  c.SetBlockSize(100);
  Bytes content = Compressible(250);
  ASSERT_EQ(c.Store(content, true), ST_OK);  // coded, with the workspace
  zr::CodecWorkspace none{};
  zr::CodecWorkspace* real = c.rec->Workspace;
  c.rec->Workspace = &none;
  Bytes out(250);
  EXPECT_EQ(zr::ReadSegData(c.rec, 0, 250, out.data()), ST_NO_MEMORY);
  EXPECT_EQ(zr::ReadSegData(c.rec, 120, 10, out.data()), ST_NO_MEMORY);
  ASSERT_EQ(c.Store(content, true), ST_OK);
  EXPECT_EQ(c.Table(), (std::vector<int32_t>{-1, -101, -201, 251}));
  EXPECT_EQ(c.Read(), content);
  EXPECT_EQ(c.ReadRange(120, 10), Bytes(content.begin() + 120, content.begin() + 130));
  c.rec->Workspace = real;
}

TEST(BlockStore, HandOutAsBlockOrCopy) {
  Container c;
  MemVar block = 77;
  int32_t size = 77;
  // Segment 0: nothing happens, the variables stay.
  EXPECT_EQ(zr::SiloToHDta(c.rec, 0, &block, &size), ST_OK);
  EXPECT_EQ(block, 77u);
  EXPECT_EQ(size, 77);
  // Empty segment 1: a size of 0.
  EXPECT_EQ(zr::SiloToHDta(c.rec, 1, &block, &size), ST_OK);
  EXPECT_EQ(size, 0);
  zr::FreeBlock(&block);
  EXPECT_EQ(zr::SiloToHDta(c.rec, 1, nullptr, &size), ST_BAD_BUFFER);

  for (bool compress : {false, true}) {
    Bytes content = Compressible(70000);
    ASSERT_EQ(c.Store(content, compress), ST_OK);
    ASSERT_EQ(zr::SiloToHDta(c.rec, 1, &block, &size), ST_OK);
    ASSERT_EQ(size, 70000);
    EXPECT_EQ(Bytes(zr::LockBlock(block), zr::LockBlock(block) + size), content);
    zr::FreeBlock(&block);
    Bytes copy(70000);
    EXPECT_EQ(zr::SiloToPDta(c.rec, 1, copy.data()), ST_OK);
    EXPECT_EQ(copy, content);
    EXPECT_EQ(zr::SiloToPDta(c.rec, 1, nullptr), ST_BAD_BUFFER);
    EXPECT_EQ(zr::SiloToPDta(c.rec, 0, nullptr), ST_OK);
  }
}
