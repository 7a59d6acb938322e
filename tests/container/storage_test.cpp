// Whole-content operations: storing and reading both segments, the
// compression switch, the time stamp, and what a failure leaves behind.
#include "storage_fixture.h"

using namespace zrtest;

// Runs the storage operations directly on a container record and checks the outcome through the
// fixture's views of content, descriptors, tables and stamp. Where a test needs small blocks, it
// sets the block size while the container is still empty, then stores content and acts on it.
// Table-driven tests build a fresh container for each row, so rows do not depend on one another.
// Refusals are checked by comparing snapshots from before and after the call. Failed allocations
// are covered by repeating a call with the failure one allocation later each time, until a run
// meets none.
TEST(SegStorage, ReadBounds) {
  Container c;
  Bytes content = B("abcdefghij");
  ASSERT_EQ(c.Store(content, false), ST_OK);
  Bytes out(12, 0xEE);
  // The end of the content is a valid position for an empty read: 10 + 0 fits in 10 bytes. From 5,
  // 6 bytes would end at 11, and position 11 is refused even with length 0.
  EXPECT_EQ(zr::ReadSegData(c.rec, 10, 0, out.data()), ST_OK);
  EXPECT_EQ(zr::ReadSegData(c.rec, 5, 6, out.data()), ST_BAD_RANGE);
  EXPECT_EQ(zr::ReadSegData(c.rec, 11, 0, out.data()), ST_BAD_RANGE);
  EXPECT_EQ(zr::ReadSegData(c.rec, -1, 2, out.data()), ST_BAD_RANGE);
  EXPECT_EQ(zr::ReadSegData(c.rec, 0, -1, out.data()), ST_BAD_RANGE);
  EXPECT_EQ(out, Bytes(12, 0xEE)) << "a refused read copies nothing";
  EXPECT_EQ(zr::ReadSegData(c.rec, 0, 4, nullptr), ST_BAD_BUFFER);
  // The last argument shifts the target, not the source: bytes 2 to 4 of the content land in
  // out[4] to out[6].
  EXPECT_EQ(zr::ReadData(c.rec, 1, 2, 3, out.data(), 4), ST_OK);
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 7), B("cde"));
}

TEST(SegStorage, Seg0IsStoredPlainAndReadWhole) {
  for (bool compress1 : {false, true}) {
    SCOPED_TRACE(compress1 ? "segment 1 compressed" : "segment 1 plain");
    Container c;
    c.SetBlockSize(16);
    Bytes seg1 = Compressible(100);
    ASSERT_EQ(c.Store(seg1, compress1), ST_OK);
    // Longer, same, shorter, empty, and back: segment 1 stays as it was.
    for (size_t n : {5u, 40u, 40u, 12u, 0u, 0u, 33u}) {
      Bytes v = Random(n, uint32_t(n));
      // Compression is asked for, but segment 0 is stored plain whatever the flag says, which the
      // positive block size below confirms.
      ASSERT_EQ(zr::ReplaceData(c.rec, v.data(), int32_t(n), 0, true), ST_OK) << n;
      EXPECT_EQ(c.Seg0(), v);
      EXPECT_GT(c.D(0).BlockSize, 0);
      // Empty content has no table to look at. Otherwise the last entry equals the content length,
      // unlike a plain segment 1, whose entries are negative.
      if (n) {
        EXPECT_EQ(c.Seg0Table().back(), int32_t(n));
      }
      // Segment 1 lies behind segment 0 in the image, so a change of length in segment 0 has to
      // move it without altering a byte.
      EXPECT_EQ(c.Read(), seg1);
      EXPECT_EQ(c.Compressed(), compress1);
    }
  }
  Container c;
  Bytes v = B("0123456789");
  ASSERT_EQ(zr::ReplaceData(c.rec, v.data(), 10, 0, 0), ST_OK);
  // Offset and length are ignored: the whole content goes to a buffer that
  // holds it, and nothing beyond.
  for (int32_t length : {20, 10, 0, 3, -5}) {
    // The target is 20 bytes and the content starts at offset 3, so it fills out[3] to out[12];
    // out[13] shows whether anything was written beyond.
    Bytes out(20, 0xEE);
    EXPECT_EQ(zr::ReadData(c.rec, 0, 77, length, out.data(), 3), ST_OK) << length;
    EXPECT_EQ(Bytes(out.begin() + 3, out.begin() + 13), v) << length;
    EXPECT_EQ(out[13], 0xEE) << length;
  }
}

TEST(SegStorage, ReplaceSetsTheMode) {
  Container c;
  Bytes v = Compressible(1000);
  ASSERT_EQ(c.Store(v, true), ST_OK);
  // The sign of the block size carries the mode while its magnitude stays 32000, so code that
  // needs the length must drop the sign first.
  EXPECT_EQ(c.D(1).BlockSize, -32000);
  ASSERT_EQ(c.Store(v, false), ST_OK);
  EXPECT_EQ(c.D(1).BlockSize, 32000);
  EXPECT_EQ(c.Read(), v);
  ASSERT_EQ(c.Store(Bytes(), false), ST_OK);
  EXPECT_EQ(c.D(1).ContentSize, 0);
  EXPECT_EQ(c.D(1).StoredSize, 0);
  // An empty container is its 68-byte prefix and 4-byte trailer. The next check shows that the
  // block holding the image was cut down too, not just the sizes in the descriptors.
  EXPECT_EQ(c.ImageSize(), 72);
  EXPECT_EQ(zr::BlockSize(c.rec->ImageHandle), 72u);
}

TEST(SegStorage, CompressionOnOffOn) {
  Container c;
  c.SetBlockSize(500);
  Bytes v = Compressible(3000);
  ASSERT_EQ(c.Store(v, false), ST_OK);
  for (bool on : {true, false, true}) {
    ASSERT_EQ(zr::SetDataCprs(c.rec, 1, on), ST_OK);
    EXPECT_EQ(c.D(1).BlockSize, on ? -500 : 500);
    EXPECT_EQ(c.Read(), v);
    if (on) {
      // The stored size includes the block table, so the coded blocks and the table together must
      // be shorter than the 3000 bytes of content.
      EXPECT_LT(c.D(1).StoredSize, 3000);
    }
  }
  // Segment 0, or an empty plain segment 1: nothing changes.
  Container e;
  Snapshot before = Snapshot::Of(e);
  EXPECT_EQ(zr::SetDataCprs(e.rec, 1, true), ST_OK);
  EXPECT_EQ(zr::SetDataCprs(e.rec, 0, true), ST_OK);
  EXPECT_EQ(Snapshot::Of(e), before);
  EXPECT_FALSE(e.Compressed());
}

// Which operations stamp the container: those that change its content
// through a store, every write, and never a read or an operation that
// changes nothing.
TEST(SegStorage, TimeStamp) {
  struct Case {
    const char* name;
    bool compressed;
    std::function<StatusCode(Container&)> op;
    bool stamps;
  };
  Bytes xy = B("XY");
  // Deleting from or resizing plain content leaves the stamp alone, while the same call on
  // compressed content stamps, unless nothing remains. A write stamps even with length 0. The
  // compressed write starts at 30, beyond the 20 bytes stored.
  const Case cases[] = {
      {"read", true, [](Container& c) { Bytes o(5); return zr::ReadSegData(c.rec, 1, 5, o.data()); }, false},
      {"hand out", true, [](Container& c) { Bytes o(20); return zr::SiloToPDta(c.rec, 1, o.data()); }, false},
      {"replace 1", false, [&](Container& c) { return c.Store(xy, false); }, true},
      {"replace 0", false, [&](Container& c) { return zr::ReplaceSeg0Data(c.rec, xy.data(), 2); }, true},
      {"empty segment 0", false, [&](Container& c) { return zr::ReplaceSeg0Data(c.rec, xy.data(), 0); }, true},
      {"switch on", false, [](Container& c) { return zr::SetSegCompression(c.rec, true); }, true},
      {"switch to the same mode", true, [](Container& c) { return zr::SetSegCompression(c.rec, true); }, false},
      {"write nothing", false, [&](Container& c) { return zr::WriteData(c.rec, 1, xy.data(), 0, 0, 3); }, true},
      {"write plain", false, [&](Container& c) { return zr::WriteData(c.rec, 1, xy.data(), 0, 2, 3); }, true},
      {"write compressed", true, [&](Container& c) { return zr::WriteData(c.rec, 1, xy.data(), 0, 2, 30); }, true},
      {"insert", false, [&](Container& c) { return zr::InsertData(c.rec, xy.data(), 0, 2, 1, 3); }, true},
      {"delete plain", false, [](Container& c) { return zr::DeleteData(c.rec, 2, 3); }, false},
      {"delete compressed", true, [](Container& c) { return zr::DeleteData(c.rec, 2, 3); }, true},
      {"delete all, compressed", true, [](Container& c) { return zr::DeleteData(c.rec, 0, 100); }, false},
      {"resize plain", false, [](Container& c) { return zr::SetDataSize(c.rec, 1, 50); }, false},
      {"resize compressed", true, [](Container& c) { return zr::SetDataSize(c.rec, 1, 5); }, true},
      {"resize to 0, compressed", true, [](Container& c) { return zr::SetDataSize(c.rec, 1, 0); }, false},
      {"refused store", false, [&](Container& c) { return zr::StoreSegData(c.rec, xy.data(), -2, false); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Container c;
    ASSERT_EQ(c.Store(Compressible(20), k.compressed), ST_OK);
    std::array<uint8_t, 6> before = c.Stamp();
    ClockAt(1000000000);  // 2001-09-09 01:46:40 UTC
    (void)k.op(c);
    // These six bytes stop at the minute: month, day, year with the low byte first (0x07D1 is
    // 2001), hour and minute. The status is not checked, since the row for a refused store fails
    // on purpose.
    if (k.stamps)
      EXPECT_EQ(c.Stamp(), (std::array<uint8_t, 6>{9, 9, 0xD1, 0x07, 1, 46})) << "stamped";
    else
      EXPECT_EQ(c.Stamp(), before) << "not stamped";
    plat::seam::ClearClock();
  }
}

namespace {
// The block size can change only while the segment is empty.
void EmptyWithBlockSize(Container& c, int16_t b) {
  // A fatal assertion in here ends only this helper, not the calling test. The parameter call
  // accepts even 0 and -32768; the refusal comes from the operation run afterwards.
  ASSERT_EQ(c.Store({}, false), ST_OK);
  ASSERT_EQ(zr::SetSegParms(c.rec, 1, 0, b), ST_OK);
}
}  // namespace

// Arguments outside the model are refused, and the container is left as it
// was.
TEST(SegStorage, OutOfModelArgumentsChangeNothing) {
  Bytes v = B("abc");
  struct Case {
    const char* name;
    std::function<void(Container&)> setup;
    std::function<StatusCode(Container&)> op;
    StatusCode expected;
  };
  // Not every row is an error: an insert with a negative source offset or position, a delete at
  // the end of the 6 bytes and a size for segment 0 report ST_OK, yet must leave the same
  // snapshot. A block size of -32768 is refused even for empty content; its magnitude, 32768, does
  // not fit a signed 16-bit field, which ends at 32767.
  const Case cases[] = {
      {"negative size, segment 1", nullptr, [&](Container& c) { return zr::ReplaceData(c.rec, v.data(), -1, 1, 0); },
       ST_BAD_SIZE},
      {"negative size, segment 0", nullptr, [&](Container& c) { return zr::ReplaceData(c.rec, v.data(), -1, 0, 0); },
       ST_BAD_SIZE},
      {"unreadable source", nullptr, [](Container& c) { return zr::ReplaceData(c.rec, nullptr, 3, 1, 0); },
       ST_BAD_BUFFER},
      {"block size 0", [](Container& c) { EmptyWithBlockSize(c, 0); },
       [&](Container& c) { return zr::ReplaceData(c.rec, v.data(), 3, 1, 1); }, ST_BAD_SIZE},
      {"block size -32768", [](Container& c) { EmptyWithBlockSize(c, -32768); },
       [&](Container& c) { return zr::ReplaceData(c.rec, v.data(), 0, 1, 0); }, ST_BAD_SIZE},
      {"segment 0 block size 0", [](Container& c) { c.SetSeg0BlockSize(0); },
       [&](Container& c) { return zr::ReplaceData(c.rec, v.data(), 3, 0, 0); }, ST_BAD_SIZE},
      {"insert, block size 0", [](Container& c) { EmptyWithBlockSize(c, 0); },
       [&](Container& c) { return zr::InsertData(c.rec, v.data(), 0, 3, 1, 0); }, ST_BAD_SIZE},
      {"resize, block size -32768", [](Container& c) { EmptyWithBlockSize(c, -32768); },
       [](Container& c) { return zr::SetDataSize(c.rec, 1, 10); }, ST_BAD_SIZE},
      {"segment 0 in load mode 1", [](Container& c) { c.rec->Mode = zr::kModeSeg0; },
       [&](Container& c) { return zr::ReplaceData(c.rec, v.data(), 3, 0, 0); }, ST_SEG_NOT_LOADED},
      {"write at a negative position", nullptr,
       [&](Container& c) { return zr::WriteData(c.rec, 1, v.data(), 0, 3, -1); }, ST_BAD_RANGE},
      {"write, unreadable source", nullptr, [](Container& c) { return zr::WriteData(c.rec, 1, nullptr, 0, 3, 0); },
       ST_BAD_BUFFER},
      {"write segment 0, negative length", nullptr,
       [&](Container& c) { return zr::WriteData(c.rec, 0, v.data(), 0, -3, 0); }, ST_BAD_SIZE},
      {"insert, negative length", nullptr,
       [&](Container& c) { return zr::InsertData(c.rec, v.data(), 0, -3, 1, 0); }, ST_BAD_RANGE},
      {"insert, negative source offset", nullptr,
       [&](Container& c) { return zr::InsertData(c.rec, v.data(), -1, 3, 1, 0); }, ST_OK},
      {"insert, negative position", nullptr,
       [&](Container& c) { return zr::InsertData(c.rec, v.data(), 0, 3, 1, -5); }, ST_OK},
      {"insert into segment 0", nullptr, [&](Container& c) { return zr::InsertData(c.rec, v.data(), 0, 3, 0, 0); },
       ST_BAD_SEG},
      {"insert into segment 2", nullptr, [&](Container& c) { return zr::InsertData(c.rec, v.data(), 0, 3, 2, 0); },
       ST_BAD_SEG},
      {"delete at a negative position", nullptr, [](Container& c) { return zr::DeleteData(c.rec, -1, 3); },
       ST_BAD_RANGE},
      {"delete at the end", nullptr, [](Container& c) { return zr::DeleteData(c.rec, 6, 3); }, ST_OK},
      {"negative size", nullptr, [](Container& c) { return zr::SetDataSize(c.rec, 1, -1); }, ST_BAD_SIZE},
      {"size of segment 0", nullptr, [](Container& c) { return zr::SetDataSize(c.rec, 0, 3); }, ST_OK},
      {"damaged descriptor", [](Container& c) {
         zr::SegDescriptor d = c.D(1);
         // Claims 1048576 bytes while the segment holds 6. The value goes straight into the
         // descriptor, past the storage functions.
         d.ContentSize = 1 << 20;
         zr::PutDesc(c.rec->Prefix, 1, d);
       },
       [&](Container& c) { return zr::WriteData(c.rec, 1, v.data(), 0, 3, 0); }, ST_BAD_SILO},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Container c;
    c.SetBlockSize(4);
    ASSERT_EQ(c.Store(B("abcdef"), false), ST_OK);
    if (k.setup) k.setup(c);
    // Taken after the setup, which may change the container itself. The snapshot includes the
    // image handle, so moving identical bytes to a new block counts as a change as well.
    Snapshot before = Snapshot::Of(c);
    EXPECT_EQ(k.op(c), k.expected);
    EXPECT_EQ(Snapshot::Of(c), before);
  }
  // A container with one segment has no segment 1 to edit.
  Container one(1);
  Snapshot before = Snapshot::Of(one);
  EXPECT_EQ(zr::WriteData(one.rec, 1, v.data(), 0, 3, 0), ST_BAD_SEG);
  EXPECT_EQ(zr::InsertData(one.rec, v.data(), 0, 3, 1, 0), ST_BAD_SEG);
  EXPECT_EQ(zr::DeleteData(one.rec, 0, 3), ST_BAD_SEG);
  EXPECT_EQ(Snapshot::Of(one), before);
  ASSERT_EQ(zr::WriteData(one.rec, 0, v.data(), 0, 3, 0), ST_OK);
  EXPECT_EQ(one.Seg0(), v);
  // Prefix 68, content 3, a table of two 4-byte entries for the single block, and the 4-byte
  // trailer: 83 bytes.
  EXPECT_EQ(one.ImageSize(), 68 + 3 + 8 + 4);
}

// Every allocation (and in-place shrink) on these paths fails in turn; each
// failure leaves the container as it was, readable, with no block lost.
TEST(SegStorage, FailedAllocationLeavesTheContainerAsItWas) {
  struct Scenario {
    const char* name;
    bool compressed;
    Bytes seg0, seg1;
    Step step;
    bool inPlace = false;  // allocates nothing; a refused trim only leaves slack
  };
  Bytes big = Compressible(900), small = Compressible(120, 3);
  // The numbers decide whether a plain write grows: 300 bytes at 100 end at 400, which is beyond
  // the 120 of small but within the 900 of big. Only the growing one needs memory and can be
  // refused.
  const Scenario scenarios[] = {
      {"store plain, growing", false, {}, small, Replace1(big, false)},
      {"store plain, shrinking", false, {}, big, Replace1(small, false), true},
      {"store compressed, growing", true, {}, small, Replace1(Random(900), true)},
      {"store compressed, shrinking", true, {}, big, Replace1(small, true)},
      {"empty segment 1", true, B("s0"), big, Replace1({}, true)},
      {"segment 0 growing", true, B("abc"), big, Replace0(Random(300))},
      {"segment 0 shrinking", false, Random(300), big, Replace0(B("abc")), true},
      {"segment 0 emptied", true, Random(300), big, Replace0({})},
      {"compression on", false, {}, big, Compression(true)},
      {"compression off", true, {}, big, Compression(false)},
      {"write plain, growing", false, {}, small, Write(100, Random(300))},
      {"write plain, within", false, {}, big, Write(100, Random(300)), true},
      {"write compressed", true, {}, big, Write(850, Random(300))},
      {"insert plain", false, B("x"), big, Insert(400, Random(50))},
      {"insert compressed", true, {}, big, Insert(0, Random(50))},
      {"delete plain", false, {}, big, Delete(10, 500), true},
      {"delete compressed", true, {}, big, Delete(100, 500)},
      {"resize plain, growing", false, {}, small, Resize(700)},
      {"resize plain, shrinking", false, {}, big, Resize(50), true},
      {"resize compressed, growing", true, {}, small, Resize(700)},
      {"resize compressed, shrinking", true, {}, big, Resize(50)},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(std::string(s.name) + ": " + s.step.name);
    bool done = false;
    int refusals = 0;
    // n picks the allocation that fails. If a step makes two, runs 1 and 2 hit them and run 3
    // meets no failure, which ends the loop. The bound of 40 stops a step that never gets that
    // far, and the check of done reports it.
    for (uint32_t n = 1; n < 40 && !done; ++n) {
      Container c;
      c.SetBlockSize(64);
      Model m{s.seg0, s.seg1, s.compressed};
      ASSERT_EQ(zr::ReplaceSeg0Data(c.rec, m.seg0.data(), int32_t(m.seg0.size())), ST_OK);
      ASSERT_EQ(c.Store(m.seg1, m.compressed), ST_OK);
      Snapshot before = Snapshot::Of(c);
      // The baseline is taken and the countdown armed after the setup, so the blocks and
      // allocations of the setup do not count.
      int64_t live = plat::seam::LiveBlocks();
      plat::seam::FailAllocation(n);
      StatusCode st = s.step.run(c);
      bool failed = plat::seam::AllocationFailedSinceArmed();
      plat::seam::FailAllocation(0);
      if (!failed) done = true;
      // Success is possible even when an allocation was refused, so the status decides what to
      // compare with: the changed model here, the untouched one further down.
      if (st == ST_OK) {
        // A refused shrink after a finished change only leaves the block longer.
        s.step.apply(m);
        ExpectMatches(c, m);
        continue;
      }
      SCOPED_TRACE("allocation " + std::to_string(n));
      ++refusals;
      EXPECT_TRUE(failed);
      EXPECT_TRUE(st == ST_NO_MEMORY || st == ST_SHRINK_FAILED || st == ST_BAD_BUFFER) << st;
      EXPECT_TRUE(Snapshot::Of(c) == before);
      EXPECT_EQ(plat::seam::LiveBlocks(), live);
      ExpectMatches(c, m);
    }
    EXPECT_TRUE(done);
    // Catches both directions: an in-place step that starts to report errors, and another step
    // that no longer hits a failing allocation.
    EXPECT_EQ(refusals > 0, !s.inPlace);
  }
}

// The hand-out paths under the same countdown.
TEST(SegStorage, FailedFetchHandsOutNothing) {
  for (bool compressed : {false, true}) {
    Container c;
    Bytes v = Compressible(5000);
    ASSERT_EQ(c.Store(v, compressed), ST_OK);
    // There is no upper bound; the loop ends at the first n that the call does not reach. One
    // container serves all rounds because a fetch does not change it.
    for (uint32_t n = 1;; ++n) {
      MemVar block = 9;
      int32_t size = 9;
      int64_t live = plat::seam::LiveBlocks();
      plat::seam::FailAllocation(n);
      StatusCode st = zr::SiloToHDta(c.rec, 1, &block, &size);
      bool failed = plat::seam::AllocationFailedSinceArmed();
      plat::seam::FailAllocation(0);
      if (!failed) {
        ASSERT_EQ(st, ST_OK);
        EXPECT_EQ(Bytes(zr::LockBlock(block), zr::LockBlock(block) + size), v);
        zr::FreeBlock(&block);
        break;
      }
      EXPECT_EQ(st, ST_NO_MEMORY);
      EXPECT_EQ(block, 0u);
      EXPECT_EQ(size, 0);
      EXPECT_EQ(plat::seam::LiveBlocks(), live);
    }
  }
}
