// Positioned edits of segment 1 in both storage modes, and a model-based run
// of random edit sequences against a plain byte vector.
#include "storage_fixture.h"

using namespace zrtest;

namespace {
// The four tests built on fixed bytes loop over both values, so an edit must give the same content
// whether the segment is stored plain or compressed.
const bool kModes[] = {false, true};
const char* ModeName(bool compressed) { return compressed ? "compressed" : "plain"; }
}  // namespace

TEST(SegEdits, DeleteAbcdef) {
  for (bool compressed : kModes) {
    SCOPED_TRACE(ModeName(compressed));
    Container c;
    ASSERT_EQ(c.Store(B("abcdef"), compressed), ST_OK);
    // Position 6 is the content length: nothing lies there to delete, and the call still answers
    // ST_OK.
    EXPECT_EQ(zr::DeleteData(c.rec, 6, 1), ST_OK);
    EXPECT_EQ(c.Read(), B("abcdef"));
    // A count past the end is clipped: of the 100 bytes asked for, only the 5 after position 1
    // exist, which leaves "a".
    EXPECT_EQ(zr::DeleteData(c.rec, 1, 100), ST_OK);
    EXPECT_EQ(c.Read(), B("a"));
    EXPECT_EQ(c.Compressed(), compressed);
    // Deleting everything keeps the stored bytes, the mode and the image.
    zr::SegDescriptor before = c.D(1);
    int64_t image = c.ImageSize();
    EXPECT_EQ(zr::DeleteData(c.rec, 0, 1), ST_OK);
    EXPECT_EQ(c.D(1).ContentSize, 0);
    EXPECT_EQ(c.D(1).StoredSize, before.StoredSize);
    EXPECT_EQ(c.D(1).BlockSize, before.BlockSize);
    EXPECT_EQ(c.ImageSize(), image);
  }
}

TEST(SegEdits, InsertIntoAbc) {
  struct Case {
    int32_t position;
    Bytes expected;
  };
  const Case cases[] = {
      {0, B("XYabc")},
      {1, B("aXYbc")},
      {3, B("abcXY")},
      {5, Bytes{'a', 'b', 'c', 0, 0, 'X', 'Y'}},  // the gap reads as zeros
  };
  for (bool compressed : kModes)
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(ModeName(compressed)) + " at " + std::to_string(k.position));
      Container c;
      ASSERT_EQ(c.Store(B("abc"), compressed), ST_OK);
      Bytes xy = B("XY");
      // After the source come its offset (0), the length (2), the segment (1) and the position. A
      // position past the end is allowed: 5 in a 3-byte segment gives 3 + 2 zeros + 2 = 7 bytes.
      ASSERT_EQ(zr::InsertData(c.rec, xy.data(), 0, 2, 1, k.position), ST_OK);
      EXPECT_EQ(c.Read(), k.expected);
      EXPECT_EQ(c.Compressed(), compressed);
    }
}

TEST(SegEdits, WriteBeyondAndWithin) {
  for (bool compressed : kModes) {
    SCOPED_TRACE(ModeName(compressed));
    Container c;
    c.SetBlockSize(4);
    Bytes v = B("0123456789");
    ASSERT_EQ(c.Store(v, compressed), ST_OK);
    Bytes w = B("abc");
    // Blocks are 4 bytes, so this write starts on a block boundary. It overwrites bytes 8 and 9
    // and appends one, taking the size from 10 to 11.
    ASSERT_EQ(zr::WriteData(c.rec, 1, w.data(), 0, 3, 8), ST_OK);
    EXPECT_EQ(c.Read(), B("01234567abc"));
    ASSERT_EQ(zr::WriteData(c.rec, 1, w.data(), 1, 2, 2), ST_OK);  // source offset 1
    EXPECT_EQ(c.Read(), B("01bc4567abc"));
    // The content ends at 11, so bytes 11 to 13 become zeros and the size grows to 14 + 3 = 17.
    ASSERT_EQ(zr::WriteData(c.rec, 1, w.data(), 0, 3, 14), ST_OK);
    EXPECT_EQ(c.Read(), (Bytes{'0', '1', 'b', 'c', '4', '5', '6', '7', 'a', 'b', 'c', 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(c.Compressed(), compressed);
    // Writing nothing changes nothing but the stamp.
    Snapshot before = Snapshot::Of(c);
    // Position 40 lies far beyond the 17 bytes held; a write of length 0 must not stretch the
    // segment to reach it.
    ASSERT_EQ(zr::WriteData(c.rec, 1, w.data(), 0, 0, 40), ST_OK);
    Snapshot after = Snapshot::Of(c);
    EXPECT_EQ(after.segments, before.segments);
    EXPECT_EQ(after.handle, before.handle);
  }
}

TEST(SegEdits, SetSize) {
  for (bool compressed : kModes) {
    SCOPED_TRACE(ModeName(compressed));
    Container c;
    c.SetBlockSize(8);
    ASSERT_EQ(c.Store(B("abcdefghij"), compressed), ST_OK);
    EXPECT_EQ(zr::SetDataSize(c.rec, 1, -1), ST_BAD_SIZE);
    // With 8-byte blocks the ten bytes fill one block and part of a second; this cut drops the
    // second and ends inside the first.
    ASSERT_EQ(zr::SetDataSize(c.rec, 1, 4), ST_OK);
    EXPECT_EQ(c.Read(), B("abcd"));
    // Growing again must show zeros after "abcd", not the "efghij" that was cut off before.
    ASSERT_EQ(zr::SetDataSize(c.rec, 1, 20), ST_OK);
    Bytes grown = B("abcd");
    grown.resize(20, 0);
    EXPECT_EQ(c.Read(), grown);
    ASSERT_EQ(zr::SetDataSize(c.rec, 1, 0), ST_OK);
    EXPECT_EQ(c.D(1).ContentSize, 0);
    EXPECT_EQ(c.Compressed(), compressed);
    ASSERT_EQ(zr::SetDataSize(c.rec, 1, 3), ST_OK);
    EXPECT_EQ(c.Read(), Bytes(3, 0));
  }
}

TEST(SegEdits, NegativeBlockSizeOnEmptySegmentMakesInsertCompress) {
  Container c;
  // The sign of the block size carries the mode, negative meaning compressed. Set while the
  // segment is empty, it decides how the first insert stores its bytes; 5000 bytes fit in one
  // block of 32000.
  ASSERT_EQ(zr::SetSegParms(c.rec, 1, 0, -32000), ST_OK);
  Bytes v = Compressible(5000);
  ASSERT_EQ(zr::InsertData(c.rec, v.data(), 0, 5000, 1, 0), ST_OK);
  EXPECT_EQ(c.D(1).BlockSize, -32000);
  EXPECT_LT(c.D(1).StoredSize, 5000);
  EXPECT_EQ(c.Read(), v);
}

// Random sequences of edits on segment 1, with segment 0 replaced now and
// then, checked after every step against the model; some steps run with an
// allocation failing, which must leave the container as the model still is,
// and some on an image that lies 4 bytes into its block.
TEST(SegEdits, ModelBasedSequences) {
  struct Run {
    bool compressed;
    int16_t blockSize;
    uint32_t seed;
  };
  // Blocks this small make edits of a few dozen bytes cross several boundaries. The seeds are
  // fixed and go into the trace, so a failing run can be repeated.
  const Run runs[] = {{false, 5, 1}, {true, 5, 2}, {false, 16, 3}, {true, 16, 4}, {true, 100, 5}, {false, 37, 6},
                      {true, 37, 7}};
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(ModeName(run.compressed)) + ", block size " + std::to_string(run.blockSize) +
                 ", seed " + std::to_string(run.seed));
    std::mt19937 r(run.seed);
    // Gives 0 to n - 1, and 0 for an n of 0 or less, which also avoids a modulo by zero.
    auto pick = [&](int32_t n) { return n <= 0 ? 0 : int32_t(r() % uint32_t(n)); };
    auto content = [&](int32_t n) {
      return r() % 2 ? Compressible(size_t(n), r()) : Random(size_t(n), r());
    };
    Container c;
    c.SetBlockSize(run.blockSize);
    Model m;
    m.compressed = run.compressed;
    ASSERT_EQ(c.Store({}, run.compressed), ST_OK);
    for (int i = 0; i < 250; ++i) {
      // Sizes come from the model, so the choice of a step does not depend on the container under
      // test.
      const int32_t size = int32_t(m.seg1.size());
      Step step;
      // The draw is 0 to 12. Numbers 11 and 12 fall to the default, which overwrites from the
      // start with content no longer than the segment.
      switch (pick(13)) {
        case 0: step = Replace1(content(pick(400)), r() % 4 ? m.compressed : !m.compressed); break;
        case 1: step = Replace0(content(pick(60))); break;
        case 2: case 3: step = Write(pick(size + 20), content(1 + pick(80))); break;
        case 4: case 5: step = Insert(pick(size + 10), content(pick(60))); break;
        case 6: case 7: step = Delete(pick(size + 5), pick(90)); break;
        case 8: step = Resize(pick(size + 60)); break;
        case 9: step = Compression(r() % 2); break;
        case 10: step = Write(pick(size + 1), {}); break;
        default: step = Write(0, content(pick(size + 1))); break;
      }
      SCOPED_TRACE("step " + std::to_string(i) + ": " + step.name);
      if (i % 9 == 5) MoveImageFourIn(c);
      // This happens at steps 3, 10, 17 and so on, the image move at 5, 14, 23. As 7 and 9 share
      // no factor, both meet every 63 steps, first at step 59.
      if (i % 7 == 3) {
        // Taken after the possible image move, so the move itself does not count as a change made
        // by the failed step.
        Snapshot before = Snapshot::Of(c);
        plat::seam::FailAllocation(1 + pick(3));
        StatusCode st = step.run(c);
        plat::seam::FailAllocation(0);
        // A step may need fewer allocations than the one armed to fail; it then succeeds and goes
        // on to the model like an ordinary step.
        if (st != ST_OK) {
          ASSERT_TRUE(Snapshot::Of(c) == before) << st;
          ExpectMatches(c, m);
          // The model is left alone, so the next step starts from the state both still share.
          continue;
        }
      } else {
        ASSERT_EQ(step.run(c), ST_OK);
      }
      step.apply(m);
      ExpectMatches(c, m);
      // A fatal failure inside a helper ends only the helper, so the test has to stop itself here.
      if (HasFatalFailure()) return;
      for (int k = 0; k < 3 && !m.seg1.empty(); ++k) {
        int32_t q = pick(int32_t(m.seg1.size()));
        // The length runs from 0 to what is left after q: with 10 bytes and q = 7, pick(4) gives 0
        // to 3, so the range never passes the end.
        int32_t len = pick(int32_t(m.seg1.size()) - q + 1);
        ASSERT_EQ(c.ReadRange(q, len), Bytes(m.seg1.begin() + q, m.seg1.begin() + q + len)) << q << "+" << len;
      }
    }
  }
}
