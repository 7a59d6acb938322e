// Two threads calling the built library at once, as a host with more than
// one thread may: every result must be one that the same calls made one
// after the other give. Each scenario runs its rounds first in one thread
// (the answers), then in two threads at once, and compares every result.
// ZRV2_STRESS_ROUNDS sets the rounds per thread (default 40); the figures
// of each scenario are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/loader.h"
#include "support/tempdir.h"
#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
// The exports, looked up once before any thread starts.
struct Api {
#define ZR_API(name) decltype(&::name) name = ZR(name);
  ZR_API(zrv2_CreateSilo)
  ZR_API(zrv2_ReleaseSilo)
  ZR_API(zrv2_SiloCount)
  ZR_API(zrv2_ReplaceData)
  ZR_API(zrv2_ReadData)
  ZR_API(zrv2_WriteData)
  ZR_API(zrv2_InsertData)
  ZR_API(zrv2_DeleteData)
  ZR_API(zrv2_SetSegParms)
  ZR_API(zrv2_SiloToHDta)
  ZR_API(zrv2_SaveSiloFile)
  ZR_API(zrv2_LoadSiloFile)
  ZR_API(zrv2_SiloToHSLO)
  ZR_API(zrv2_HSLOToSilo)
  ZR_API(intFileSize)
  ZR_API(tauAllocMemVar)
  ZR_API(tauFreeMemVar)
  ZR_API(tauMemVarPtr)
  ZR_API(tauMemVarSize)
  ZR_API(zrv2_MD4InitMask)
  ZR_API(zrv2_MD4ApplyFrame)
  ZR_API(zrv2_MD4MergeDibs)
  ZR_API(zrv2_MD4MotionIndex)
  ZR_API(zrv2_VfwSaveFileDib)
  ZR_API(zrv2_VfwGetFileDib)
#undef ZR_API
};
const Api& L() {
  static const Api api;
  return api;
}

// A running digest of everything a round saw: statuses, sizes, bytes.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
  }
  void Add(int64_t v) { Add(&v, sizeof v); }
};

// Content that codes well and differs by thread and round.
std::string Content(int t, int round, size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; s.size() < n; ++i)
    s += "frame " + std::to_string(t) + ":" + std::to_string(round) + ":" + std::to_string(i % 97) + ";";
  s.resize(n);
  return s;
}

// Segment 1 read whole through a block the library makes.
void AddSeg1(Digest* d, SiloId id) {
  MemVar block = 0;
  int32_t size = -1;
  d->Add(L().zrv2_SiloToHDta(id, 0, 1, &block, &size));
  d->Add(size);
  if (block) {
    d->Add(L().tauMemVarPtr(block), size_t(L().tauMemVarSize(block)));
    L().tauFreeMemVar(block);
  }
}

SiloId NewSilo(int16_t blockSize) {
  SiloId id = 0;
  L().zrv2_CreateSilo("threads", 0, 0, 2, &id);
  L().zrv2_SetSegParms(id, 0, 1, 0, blockSize);
  return id;
}

// A scenario: shared state made before and removed after each run, and one
// round of thread t. A round's digest is compared with the one-thread run's,
// or, where the scenario says, with any digest that run gave thread 0 (a
// reader that may see any of the writer's states).
struct Scenario {
  const char* name;
  std::function<void()> setup, teardown;
  std::function<uint64_t(int t, int round)> round;
  bool thread1SeesAnyOfThread0 = false;
};

int Rounds() {
  const char* v = std::getenv("ZRV2_STRESS_ROUNDS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 40;
}

struct Figures {
  int rounds = 0, checked = 0, mismatches = 0;
};

Figures RunScenario(const Scenario& s) {
  const int n = Rounds();
  std::vector<uint64_t> want[2];
  s.setup();
  for (int r = 0; r < n; ++r)
    for (int t = 0; t < 2; ++t) want[t].push_back(s.round(t, r));
  s.teardown();

  std::vector<uint64_t> got[2] = {std::vector<uint64_t>(size_t(n)), std::vector<uint64_t>(size_t(n))};
  s.setup();
  auto work = [&](int t) {
    for (int r = 0; r < n; ++r) got[t][size_t(r)] = s.round(t, r);
  };
  std::thread other(work, 1);
  work(0);
  other.join();
  s.teardown();

  Figures f;
  f.rounds = n;
  const std::set<uint64_t> any(want[0].begin(), want[0].end());
  for (int t = 0; t < 2; ++t)
    for (int r = 0; r < n; ++r) {
      const uint64_t g = got[t][size_t(r)];
      const bool ok = (t == 1 && s.thread1SeesAnyOfThread0) ? any.count(g) != 0 : g == want[t][size_t(r)];
      ++f.checked;
      if (!ok) ++f.mismatches;
    }
  return f;
}

class TwoThreads : public ::testing::TestWithParam<int> {};

// Shared by the scenarios' rounds.
SiloId shared = 0;
SiloId own[2] = {0, 0};
zrtest::TempDir* files = nullptr;

// The motion scenario's pictures, one set per thread.
struct Pictures {
  MemVar a = 0, b = 0, mask = 0;
};
Pictures pictures[2];
constexpr int32_t kW = 97, kH = 41;  // odd: rows are padded
MemVar Frame(uint8_t grey) {
  const int32_t row = (kW * 24 + 31) / 32 * 4;
  MemVar f = L().tauAllocMemVar(40 + row * kH, 0);
  auto* p = static_cast<uint8_t*>(L().tauMemVarPtr(f));
  const uint32_t header[] = {40, uint32_t(kW), uint32_t(kH)};
  std::memcpy(p, header, sizeof header);
  p[12] = 1;
  p[14] = 24;
  std::memset(p + 40, grey, size_t(row) * kH);
  return f;
}

void OwnSilos(int16_t blockSize) {
  for (SiloId& id : own) id = NewSilo(blockSize);
}
void ReleaseAll() {
  for (SiloId& id : own) L().zrv2_ReleaseSilo(id), id = 0;
  if (shared) L().zrv2_ReleaseSilo(shared), shared = 0;
}

// Edits of a container of the thread's own: a whole store, a positioned
// write, an insert and a delete, each read back.
uint64_t EditRound(int t, int r, int16_t compress) {
  Digest d;
  const SiloId id = own[t];
  const std::string c = Content(t, r, 9000 + size_t(r % 7) * 500);
  d.Add(L().zrv2_ReplaceData(id, 0, c.data(), int32_t(c.size()), 1, compress));
  const std::string w = Content(t + 2, r, 700);
  d.Add(L().zrv2_WriteData(id, 0, 1, w.data(), 0, int32_t(w.size()), 1000 + r));
  d.Add(L().zrv2_InsertData(id, 0, w.data(), 0, 300, 1, 50));
  d.Add(L().zrv2_DeleteData(id, 0, 1, 4000, 1234));
  AddSeg1(&d, id);
  std::string part(512, '?');
  d.Add(L().zrv2_ReadData(id, 0, 1, 2500, int32_t(part.size()), part.data(), 0));
  d.Add(part.data(), part.size());
  return d.h;
}

const Scenario kScenarios[] = {
    {"separate containers, plain", [] { OwnSilos(1500); }, ReleaseAll,
     [](int t, int r) { return EditRound(t, r, 0); }},
    {"separate containers, compressed", [] { OwnSilos(1500); }, ReleaseAll,
     [](int t, int r) { return EditRound(t, r, 1); }},
    {"a writer and a reader",
     [] {
       shared = NewSilo(2000);
       const std::string c = Content(0, 0, 12000);
       L().zrv2_ReplaceData(shared, 0, c.data(), int32_t(c.size()), 1, 1);
     },
     ReleaseAll,
     [](int t, int r) {
       // Thread 0 stores; thread 1 reads whatever it finds, which must be
       // one of the stored states, whole.
       Digest d;
       if (t == 0) {
         const std::string c = Content(0, r % 5, 12000);
         if (L().zrv2_ReplaceData(shared, 0, c.data(), int32_t(c.size()), 1, 1 - r % 2) != ST_OK) return uint64_t(0);
       }
       AddSeg1(&d, shared);
       return d.h;
     },
     true},
    {"two readers",
     [] {
       shared = NewSilo(1000);
       const std::string c = Content(7, 7, 20000);
       L().zrv2_ReplaceData(shared, 0, c.data(), int32_t(c.size()), 1, 1);
     },
     ReleaseAll,
     [](int t, int r) {
       Digest d;
       AddSeg1(&d, shared);
       std::string part(3000, '?');
       d.Add(L().zrv2_ReadData(shared, 0, 1, 1000 * (r % 15), int32_t(part.size()), part.data(), 0));
       d.Add(part.data(), part.size());
       return d.h;
     }},
    {"saves and loads", [] { OwnSilos(3000); files = new zrtest::TempDir; },
     [] {
       ReleaseAll();
       delete files;
       files = nullptr;
     },
     [](int t, int r) {
       // Each thread saves its container, loads the file and adopts a
       // copy of the image handed out.
       Digest d;
       const std::string c = Content(t, r, 8000 + size_t(r) * 13);
       const std::string path = files->File("t" + std::to_string(t) + ".slo");
       d.Add(L().zrv2_ReplaceData(own[t], 0, c.data(), int32_t(c.size()), 1, int16_t(r % 2)));
       d.Add(L().zrv2_SaveSiloFile(own[t], 0, path.c_str()));
       d.Add(L().intFileSize(path.c_str()));
       SiloId back = 0;
       d.Add(L().zrv2_LoadSiloFile(&back, 0, path.c_str(), 0));
       AddSeg1(&d, back);
       L().zrv2_ReleaseSilo(back);
       MemVar image = 0;
       d.Add(L().zrv2_SiloToHSLO(own[t], 0, &image));
       const int32_t size = L().tauMemVarSize(image);
       MemVar copy = L().tauAllocMemVar(size, 1);
       std::memcpy(L().tauMemVarPtr(copy), L().tauMemVarPtr(image), size_t(size));
       SiloId adopted = 0;
       d.Add(L().zrv2_HSLOToSilo(copy, 0, 0, &adopted));
       AddSeg1(&d, adopted);
       if (adopted) L().zrv2_ReleaseSilo(adopted);
       return d.h;
     }},
    {"motion",
     [] {
       for (Pictures& p : pictures) {
         p.a = Frame(0x80);
         p.b = Frame(0x80);
         L().zrv2_MD4InitMask(kW, kH, 0, &p.mask);
         L().zrv2_MD4ApplyFrame(p.mask, 1, 1000, 9000, 1000, 9000);
       }
     },
     [] {
       for (Pictures& p : pictures) {
         L().tauFreeMemVar(p.a);
         L().tauFreeMemVar(p.b);
         L().tauFreeMemVar(p.mask);
         p = Pictures{};
       }
     },
     [](int t, int r) {
       // Something moves in frame B: a bright square that walks.
       Pictures& p = pictures[t];
       const int32_t row = (kW * 24 + 31) / 32 * 4;
       auto* px = static_cast<uint8_t*>(L().tauMemVarPtr(p.b)) + 40;
       std::memset(px, 0x80, size_t(row) * kH);
       for (int32_t y = 5; y < 15; ++y)
         for (int32_t x = 0; x < 10; ++x) px[size_t(y + r % 20) * row + size_t(3 * (x + (t * 31 + r * 3) % 80))] = 0xF0;
       MD4Record rec;
       std::memset(&rec, 0, sizeof rec);
       rec.FrameA = p.a;
       rec.FrameB = p.b;
       rec.Mask = p.mask;
       rec.Tolerance = 10;
       rec.StatLimit = 5;
       Digest d;
       d.Add(L().zrv2_MD4MergeDibs(&rec));
       for (int n = 0; n < 10; ++n) rec.Weights[n] = n + 1;
       rec.StopLimit = 1000000;
       d.Add(L().zrv2_MD4MotionIndex(&rec));
       d.Add(int64_t(rec.CountAbove) << 40 | int64_t(rec.CountBelow) << 20 | rec.CountWithin);
       d.Add(rec.Index);
       if (rec.ChangeMap) {
         d.Add(L().tauMemVarPtr(rec.ChangeMap), size_t(L().tauMemVarSize(rec.ChangeMap)));
         L().tauFreeMemVar(rec.ChangeMap);
       }
       return d.h;
     }},
    {"large compressed stores, coded on worker threads", [] { OwnSilos(32000); }, ReleaseAll,
     [](int t, int r) {
       // Every fourth round stores enough for the library's own worker
       // threads to code it, while the other thread calls too.
       Digest d;
       const std::string c = Content(t, r, r % 4 == 0 ? (1200u << 10) + size_t(r) * 7 : 40000);
       d.Add(L().zrv2_ReplaceData(own[t], 0, c.data(), int32_t(c.size()), 1, 1));
       AddSeg1(&d, own[t]);
       std::string part(5000, '?');
       d.Add(L().zrv2_ReadData(own[t], 0, 1, int32_t(c.size()) - 7000, int32_t(part.size()), part.data(), 0));
       d.Add(part.data(), part.size());
       return d.h;
     }},
};

TEST_P(TwoThreads, GiveTheOneThreadAnswers) {
  const Scenario& s = kScenarios[GetParam()];
  const Figures f = RunScenario(s);
  std::printf("two threads: %s: %d rounds each, %d results checked, %d mismatches\n", s.name, f.rounds, f.checked,
              f.mismatches);
  std::fflush(stdout);
  EXPECT_EQ(f.mismatches, 0) << s.name;
  EXPECT_EQ(L().zrv2_SiloCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(, TwoThreads, ::testing::Range(0, int(std::size(kScenarios))));

#if defined(_WIN32)
// A capture window owned by another thread, whose procedure calls the
// library on every message it gets: the capture exports wait for that thread
// in SendMessage, so they must not hold the library's lock meanwhile (or
// both threads would wait for ever).
std::atomic<int> captureCalls{0};
LRESULT CALLBACK CallingCaptureProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg < WM_USER) return DefWindowProcA(w, msg, wParam, lParam);
  if (L().zrv2_SiloCount() == 0) ++captureCalls;
  return 0;  // nothing saved
}

TEST(TwoThreadsCaptureWindow, ItsThreadMayCallTheLibraryWhileWeWait) {
  WNDCLASSA c{};
  c.lpfnWndProc = CallingCaptureProc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "zarvo2ThreadedCapture";
  ASSERT_TRUE(RegisterClassA(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
  (void)L();  // every export looked up before the other thread starts
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND window = nullptr;
  DWORD ownerId = 0;
  std::thread owner([&] {
    window = CreateWindowExA(0, c.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
    ownerId = GetCurrentThreadId();
    SetEvent(ready);
    MSG m;
    while (window && GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    if (window) DestroyWindow(window);
  });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  ASSERT_NE(window, nullptr);
  captureCalls = 0;
  const auto handle = ZrWindow(reinterpret_cast<uintptr_t>(window));
  EXPECT_EQ(L().zrv2_VfwSaveFileDib(handle, "never-written.dib"), 1);
  EXPECT_EQ(L().zrv2_VfwGetFileDib(handle, "never-written.dib"), 0u);
  EXPECT_EQ(captureCalls.load(), 8);  // four messages a call
  PostThreadMessageA(ownerId, WM_QUIT, 0, 0);
  owner.join();
}
#endif
}  // namespace
