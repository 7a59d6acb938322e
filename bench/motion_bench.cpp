// Motion check per frame: the masked merge of two frames plus the motion
// index of the new change map, at 640 x 480 and 1920 x 1080, beside the
// floor that memory bandwidth puts under the merge: the bytes it must read
// and write (both frames' pixels, the mask block, the new map block), moved
// at the memcpy bandwidth measured in the same run over a working set of the
// same size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "frame/lifecycle.h"
#include "motion/motion.h"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A camera scene: a noisy background and a bright 1/8-size box that moves
// by 1/64 of the width per frame.
MemVar Frame(int32_t w, int32_t h, int t, std::mt19937& rng) {
  const int64_t row = (int64_t(w) * 24 + 31) / 32 * 4;
  MemVar f = 0;
  uint8_t* p = zr::AllocPlain(40 + row * h, &f);
  std::memset(p, 0, 40);
  zr::Wr32(p, 40);
  zr::Wr32(p + 4, uint32_t(w));
  zr::Wr32(p + 8, uint32_t(h));
  zr::Wr16(p + 12, 1);
  zr::Wr16(p + 14, 24);
  const int32_t bw = w / 8, bh = h / 8, bx = (t * w / 64) % (w - bw), by = h / 2 - bh / 2;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* r = p + 40 + y * row;
    for (int32_t x = 0; x < w; ++x) {
      bool box = x >= bx && x < bx + bw && y >= by && y < by + bh;
      for (int k = 0; k < 3; ++k) r[3 * x + k] = uint8_t((box ? 220 : 60 + (x + y) % 40) + int(rng() % 7) - 3);
    }
  }
  return f;
}

// memcpy bandwidth in bytes touched (read plus written) per second, over a
// working set of `touched` bytes.
double MemcpyBandwidth(size_t touched) {
  const size_t n = std::max<size_t>(touched / 2, 4096);
  std::vector<uint8_t> src(n, 1), dst(n, 2);
  double best = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    int iters = int(std::max<size_t>(1, (size_t(256) << 20) / n));
    auto t0 = Clock::now();
    for (int i = 0; i < iters; ++i) {
      std::memcpy(dst.data(), src.data(), n);
      src[i % n] ^= dst[(i * 7) % n];  // keep the copies alive
    }
    best = std::min(best, Seconds(t0, Clock::now()) / iters);
  }
  return 2.0 * double(n) / best;
}

void Run(int32_t w, int32_t h) {
  std::mt19937 rng(1);
  const int kFrames = 8;
  std::vector<MemVar> frames;
  for (int t = 0; t < kFrames; ++t) frames.push_back(Frame(w, h, t, rng));
  MemVar mask = 0;
  zr::InitMask(w, h, 0, &mask);
  zr::ApplyFrame(mask, 1, 1500, 8500, 1000, 9000);  // the watched region

  MD4Record r{};
  r.Mask = mask;
  r.Tolerance = 24;
  r.StatLimit = 8;
  r.StopLimit = 0x7FFFFFFF;
  const int32_t weights[10] = {0, 1, 2, 3, 4, 6, 8, 10, 12, 16};
  for (int n = 0; n < 10; ++n) r.Weights[n] = weights[n];

  const double pixels = double(w) * h;
  const int iters = std::max(8, int(2e8 / pixels));
  double bestBoth = 1e30, bestMerge = 1e30, bestIndex = 1e30;
  int64_t sink = 0;
  for (int rep = 0; rep < 5; ++rep) {
    double merge = 0, index = 0;
    for (int i = 0; i < iters; ++i) {
      r.FrameA = frames[i % kFrames];
      r.FrameB = frames[(i + 1) % kFrames];
      auto t0 = Clock::now();
      zr::MergeDibs(&r);
      auto t1 = Clock::now();
      zr::MotionIndex(&r);
      auto t2 = Clock::now();
      merge += Seconds(t0, t1);
      index += Seconds(t1, t2);
      sink += r.Index + r.CountAbove;
      MemVar map = r.ChangeMap;  // not through the packed field's address
      zr::FreeBlock(&map);
    }
    bestBoth = std::min(bestBoth, (merge + index) / iters);
    bestMerge = std::min(bestMerge, merge / iters);
    bestIndex = std::min(bestIndex, index / iters);
  }

  const double frameBytes = double(zr::BlockSize(frames[0]) - 40);
  const double maskBytes = zr::BlockSize(mask);
  const double touched = 2 * frameBytes + 2 * maskBytes;  // read A, B, mask; write the map
  const double bandwidth = MemcpyBandwidth(size_t(touched));
  const double floorMs = touched / bandwidth * 1e3;
  std::printf("%4dx%-4d  %8.3f  %8.1f  %8.3f  %8.3f  %10.2f  %11.1f  %8.3f  %10.1fx  (check %d)\n", w, h,
              bestBoth * 1e3, pixels / bestBoth / 1e6, bestMerge * 1e3, bestIndex * 1e3, touched / 1e6,
              bandwidth / 1e9, floorMs, bestMerge * 1e3 / floorMs, int(sink % 1000));

  for (MemVar& f : frames) zr::FreeBlock(&f);
  zr::FreeBlock(&mask);
}
}  // namespace

int main() {
  zr::LibraryStartup();
  std::printf("merge + motion index per frame (best of 5 runs)\n");
  std::printf("size       frame ms  Mpixel/s  merge ms  index ms  MB touched  memcpy GB/s  floor ms  merge/floor\n");
  Run(640, 480);
  Run(1920, 1080);
  zr::LibraryShutdown();
  return 0;
}
