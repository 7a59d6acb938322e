// Worker threads of the platform layer: every job runs once, on a thread of
// its own, and is done when its join returns; win32 keeps its workers parked
// between jobs and lets them go after a while without one; a start the test
// seam refuses runs nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/seams.h"

namespace {
thread_local int t_marker;

struct CountingJob : plat::ThreadJob {
  std::atomic<int> runs{0};
  const void* ranOn = nullptr;     // the thread it ran on (its marker's address)
  std::atomic<bool>* go = nullptr;  // when set, the job holds until it is true
  CountingJob() { run = Run; }
  static void Run(plat::ThreadJob* j) {
    auto* c = static_cast<CountingJob*>(j);
    if (c->go)
      while (!c->go->load()) std::this_thread::yield();
    c->ranOn = &t_marker;
    c->runs.fetch_add(1);
  }
};

// Starts n jobs at once, joins them all, and checks that each ran once on a
// thread other than the caller's. Returns the threads the layer created.
uint64_t RunRound(size_t n, bool holdUntilAllStarted = false) {
  const uint64_t before = plat::seam::ThreadsCreated();
  std::vector<CountingJob> jobs(n);
  std::vector<plat::ThreadHandle> handles(n);
  std::atomic<bool> go{!holdUntilAllStarted};
  for (size_t i = 0; i < n; ++i) {
    jobs[i].go = &go;
    handles[i] = plat::StartThread(&jobs[i]);
    EXPECT_NE(handles[i], 0u) << i;
  }
  go = true;
  for (plat::ThreadHandle h : handles) plat::JoinThread(h);
  for (const CountingJob& j : jobs) {
    EXPECT_EQ(j.runs.load(), 1);
    EXPECT_NE(j.ranOn, &t_marker);
  }
  return plat::seam::ThreadsCreated() - before;
}

// Waits (boundedly) until every worker the layer created has ended.
bool AllWorkersEnd() {
  for (int i = 0; i < 2000; ++i) {
    if (plat::seam::ThreadsEnded() == plat::seam::ThreadsCreated()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class WorkerThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::seam::FailThreadStart(0);
    plat::seam::SetWorkerIdleMilliseconds(0);
  }
};

TEST_F(WorkerThreads, RoundsInARowReuseParkedWorkers) {
  const uint64_t first = RunRound(7);  // may wake workers an earlier test left
  EXPECT_LE(first, 7u);
  uint64_t later = 0;
  for (int round = 0; round < 5; ++round) later += RunRound(round % 2 ? 7 : 3);
#if defined(_WIN32)
  EXPECT_EQ(later, 0u);  // all of them woken from their slots
#else
  EXPECT_EQ(first, 7u);
  EXPECT_EQ(later, 23u);  // one thread per job
#endif
}

// More jobs at once than there are slots to park workers in (16): the rest
// get threads that end with their job, and the slots serve on.
TEST_F(WorkerThreads, MoreJobsAtOnceThanSlots) {
  EXPECT_GE(RunRound(40, true), 24u);
#if defined(_WIN32)
  EXPECT_EQ(RunRound(16, true), 0u);
#else
  EXPECT_EQ(RunRound(16, true), 16u);
#endif
}

TEST_F(WorkerThreads, RefusedStartsRunNothing) {
  RunRound(2);  // workers parked, where the layer parks them
  const uint64_t created = plat::seam::ThreadsCreated(), started = plat::seam::ThreadsStarted();
  CountingJob a, b;
  plat::seam::FailThreadStart(1, true);
  EXPECT_EQ(plat::StartThread(&a), 0u);
  EXPECT_EQ(plat::StartThread(&b), 0u);
  plat::JoinThread(0);  // a refused start's handle joins as nothing
  EXPECT_EQ(plat::seam::ThreadsCreated(), created);
  EXPECT_EQ(plat::seam::ThreadsStarted(), started);

  plat::seam::FailThreadStart(2);
  const plat::ThreadHandle ha = plat::StartThread(&a);
  EXPECT_NE(ha, 0u);
  EXPECT_EQ(plat::StartThread(&b), 0u);
  plat::JoinThread(ha);
  EXPECT_EQ(a.runs.load(), 1);
  EXPECT_EQ(b.runs.load(), 0);
  EXPECT_EQ(plat::seam::ThreadsStarted(), started + 1);
}

// Parked workers leave after their idle time, and a start after that makes
// new ones; the layer's own idle time holds them over a short pause.
TEST_F(WorkerThreads, IdleWorkersLeave) {
  plat::seam::SetWorkerIdleMilliseconds(30);
  RunRound(4);
  ASSERT_TRUE(AllWorkersEnd());
  EXPECT_EQ(RunRound(4), 4u);
  ASSERT_TRUE(AllWorkersEnd());

  plat::seam::SetWorkerIdleMilliseconds(0);
  RunRound(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
#if defined(_WIN32)
  EXPECT_EQ(RunRound(4), 0u);
#else
  EXPECT_EQ(RunRound(4), 4u);
#endif
}
}  // namespace
