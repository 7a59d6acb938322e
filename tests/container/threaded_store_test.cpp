// A large compressed store is coded on worker threads: the stored form must be
// the bytes one thread gives, whatever the processor count, and a worker that
// cannot be had (its thread, its buffers) must cost nothing but speed.
#include "storage_fixture.h"

#include <chrono>
#include <thread>

using namespace zrtest;

namespace {
// Stretches that code well and stretches that do not, so that coded and
// plain blocks alternate at no fixed place; the last block is partial.
Bytes Mixed(size_t n) {
  Bytes b;
  for (uint32_t k = 0; b.size() < n; ++k) {
    const Bytes part = k % 3 == 2 ? Random(41000 + k * 97, k) : Compressible(67000 + k * 13, k);
    b.insert(b.end(), part.begin(), part.begin() + std::min(part.size(), n - b.size()));
  }
  return b;
}

struct Encoded {
  StatusCode status;
  Bytes stored;
  uint64_t threads;  // worker threads started
};

Encoded Encode(const Bytes& content, int32_t blockLength, unsigned processors) {
  plat::seam::SetProcessorCount(processors);
  const uint64_t before = plat::seam::ThreadsStarted();
  MemVar out = 0;
  int32_t length = 0;
  Encoded e;
  e.status = zr::EncodeSegBlocks(content.data(), int32_t(content.size()), blockLength, &zr::Lib().Workspace, &out,
                                 &length);
  e.threads = plat::seam::ThreadsStarted() - before;
  if (out) {
    const uint8_t* p = zr::LockBlock(out);
    e.stored.assign(p, p + length);
    zr::FreeBlock(&out);
  }
  plat::seam::SetProcessorCount(0);
  return e;
}
}  // namespace

TEST(ThreadedStore, SameBytesAsOneThread) {
  const Bytes mixed = Mixed(2600 * 1000 + 777);
  const Bytes text = Compressible(1 << 20, 3);  // exactly two threads' worth
  struct Case {
    const char* name;
    const Bytes* content;
    int32_t blockLength;
  };
  const Case cases[] = {
      {"mixed, 32000-byte blocks", &mixed, 32000},
      {"mixed, the longest blocks", &mixed, 32767},
      {"mixed, 333-byte blocks", &mixed, 333},
      {"text, 4096-byte blocks", &text, 4096},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Encoded one = Encode(*k.content, k.blockLength, 1);
    ASSERT_EQ(one.status, ST_OK);
    EXPECT_EQ(one.threads, 0u);
    const int64_t shares = int64_t(k.content->size()) / (512 * 1024);
    for (unsigned processors : {2u, 3u, 4u, 7u, 64u}) {
      SCOPED_TRACE(processors);
      const Encoded many = Encode(*k.content, k.blockLength, processors);
      ASSERT_EQ(many.status, ST_OK);
      EXPECT_TRUE(many.stored == one.stored);
      // The calling thread is one of them; no more than eight in all, and no
      // thread gets less than half a megabyte.
      EXPECT_EQ(many.threads, uint64_t(std::min<int64_t>({processors, 8, shares}) - 1));
    }
  }
  // Below two shares a store stays on the calling thread.
  EXPECT_EQ(Encode(Compressible((1 << 20) - 1), 32000, 8).threads, 0u);
}

// Threads that do not start, and worker buffers that cannot be had: the
// calling thread codes what they would have, and nothing is left behind.
TEST(ThreadedStore, WorkersThatCannotBeHadAreDoneWithout) {
  const Bytes content = Mixed(2200 * 1000);
  const Encoded one = Encode(content, 32000, 1);
  ASSERT_EQ(one.status, ST_OK);
  const int64_t live = plat::seam::LiveBlocks();
  struct Case {
    const char* name;
    std::function<void()> arm;
    uint64_t threads;
  };
  const Case cases[] = {
      {"no thread starts", [] { plat::seam::FailThreadStart(1, true); }, 0},
      {"the second start fails", [] { plat::seam::FailThreadStart(2); }, 1},
      {"the last start fails", [] { plat::seam::FailThreadStart(3); }, 2},
      // The first allocation is the stored form's; the next are the workers'.
      {"no worker buffers", [] { plat::seam::FailAllocation(2, true); }, 0},
      {"the second worker's buffers refused", [] { plat::seam::FailAllocation(3); }, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.arm();
    const Encoded e = Encode(content, 32000, 4);
    plat::seam::FailThreadStart(0);
    plat::seam::FailAllocation(0);
    ASSERT_EQ(e.status, ST_OK);
    EXPECT_TRUE(e.stored == one.stored);
    EXPECT_EQ(e.threads, k.threads);
    EXPECT_EQ(plat::seam::LiveBlocks(), live);
  }
  // Without room for the stored form the store fails as on one thread.
  plat::seam::FailAllocation(1);
  EXPECT_EQ(Encode(content, 32000, 4).status, ST_NO_MEMORY);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
}

// Blocks coded two at a time store the very bytes of blocks coded one at a
// time (the store's way when the pair room cannot be had, and for blocks
// too short to pair): odd and even block counts, last blocks of one, two and
// three bytes and one just too short to pair, blocks that do not shrink, on
// one thread and on several.
TEST(ThreadedStore, PairsStoreWhatSingleBlocksStore) {
  struct Case {
    const char* name;
    Bytes content;
    int32_t blockLength;
    unsigned processors;
  };
  const Bytes mixed = Mixed(300 * 1000);
  auto cut = [&](size_t n) { return Bytes(mixed.begin(), mixed.begin() + n); };
  const Case cases[] = {
      {"even count", cut(6 * 32000), 32000, 1},
      {"odd count, a byte last", cut(4 * 32000 + 1), 32000, 1},
      {"two bytes last", cut(5 * 32000 + 2), 32000, 1},
      {"three bytes last", cut(3 * 32000 + 3), 32000, 1},
      {"least paired length, a shorter last", cut(5 * 8192 + 8191), 8192, 1},
      {"small blocks", cut(100000), 100, 1},
      {"three-byte blocks", cut(3001), 3, 1},
      {"on worker threads", Mixed(2200 * 1000), 32000, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Encoded paired = Encode(k.content, k.blockLength, k.processors);
    // The pair room is the last allocation before the coding starts: the
    // second on one thread, after the stored form; after the workers' on
    // several.
    plat::seam::FailAllocation(k.processors == 1 ? 2 : k.processors + 1);
    const Encoded single = Encode(k.content, k.blockLength, k.processors);
    plat::seam::FailAllocation(0);
    ASSERT_EQ(paired.status, ST_OK);
    ASSERT_EQ(single.status, ST_OK);
    EXPECT_TRUE(paired.stored == single.stored);
  }
}

// Through the container: stored on worker threads, read back whole and by
// range, the same segment as a store on one thread.
TEST(ThreadedStore, ContainerReadsBack) {
  const Bytes content = Mixed(1800 * 1000 + 5);
  Bytes stored[2];
  for (unsigned processors : {1u, 4u}) {
    plat::seam::SetProcessorCount(processors);
    Container c;
    ASSERT_EQ(c.Store(content, true), ST_OK);
    EXPECT_TRUE(c.Read() == content);
    EXPECT_TRUE(c.ReadRange(999999, 70000) == Bytes(content.begin() + 999999, content.begin() + 1069999));
    stored[processors > 1] = Bytes(c.Seg1Bytes(), c.Seg1Bytes() + c.D(1).StoredSize);
  }
  plat::seam::SetProcessorCount(0);
  EXPECT_TRUE(stored[0] == stored[1]);
}

// Stores in a row: win32 wakes the workers the first one started, and a store
// whose starts are refused, or that comes after the workers have left, codes
// the same bytes all the same.
TEST(ThreadedStore, StoresInARowShareTheirWorkers) {
  const Bytes content = Mixed(2200 * 1000);
  const Encoded one = Encode(content, 32000, 1);
  ASSERT_EQ(one.status, ST_OK);
  auto check = [&](const char* name, uint64_t threads) {
    SCOPED_TRACE(name);
    const Encoded e = Encode(content, 32000, 4);
    ASSERT_EQ(e.status, ST_OK);
    EXPECT_TRUE(e.stored == one.stored);
    EXPECT_EQ(e.threads, threads);
  };
  const uint64_t created = plat::seam::ThreadsCreated();
  for (int i = 0; i < 4; ++i) check("in a row", 3);
#if defined(_WIN32)
  EXPECT_LE(plat::seam::ThreadsCreated() - created, 3u);
#else
  EXPECT_EQ(plat::seam::ThreadsCreated() - created, 12u);
#endif
  plat::seam::FailThreadStart(1, true);
  check("no starts", 0);
  plat::seam::FailThreadStart(2);
  check("the second start refused", 1);
  plat::seam::FailThreadStart(0);

  plat::seam::SetWorkerIdleMilliseconds(20);
  bool ended = false;
  for (int i = 0; i < 2000 && !ended; ++i) {
    ended = plat::seam::ThreadsEnded() == plat::seam::ThreadsCreated();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended);
  plat::seam::SetWorkerIdleMilliseconds(0);
  check("after the workers left", 3);
}
