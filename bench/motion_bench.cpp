// Motion check per frame: the masked merge of two frames and the motion index
// of a change map, each beside a ceiling measured with memcpy in the same run.
//
// A job's ceiling is the time memcpy needs to move the bytes the job must
// touch (read plus written), from the same blocks in the same rotation, so
// that the job and its ceiling meet the same caches:
// - merge: it must read both frames' pixels and the mask block and write the
//   map block. The ceiling copies frame A's pixels into a frame-sized buffer
//   and the mask block into a map-sized one: as many bytes touched, with the
//   frames coming from the same rotation. "8 frames" rotates through eight
//   camera frames (about 50 MB at 1920 x 1080, more than the last-level
//   cache), "2 frames" swaps two (the cache may hold them).
//   Beside it, on a CPU with AVX2, a second floor, "[reads]": the merge's
//   reads made once (both frames' pixels and the mask, row by row, with
//   32-byte loads) and a map-sized buffer written. The memcpy ceiling touches
//   as many bytes, but half of them are writes into one buffer that every
//   call writes again: once the frames outgrow the cache, the merge must
//   read twice the frame bytes from memory that the ceiling reads, and
//   single-thread read bandwidth rather than the kernel may set its ratio to
//   the ceiling. Against this floor the kernel's own cost shows (while the
//   frames stay cached, it comes out below the ceiling). Both are printed:
//   the ceiling's ratio on the job's row, this floor's on its "[reads]" row.
// - index: it must read the map's pixels once. The ceiling is half the time
//   of copying them into a buffer of their size (half of the bytes touched).
// - new block: the map is a new block every time, and the first write to
//   fresh memory costs what the OS charges for it (page faults). This job
//   allocates a map-sized block, fills it and frees it; its ceiling is the
//   same fill of a block that stays.
// - merge + index, map freed: the host's road per frame (merge, index, free
//   the map of the frame before); its ceiling is the sum of the two above.
// Figures are medians over many calls.
//
//   motion_bench [scalar|sse2|sse4.1|avx2|avx512]   (default: the widest the CPU has)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "frame/lifecycle.h"
#include "motion/isa.h"
#include "motion/kernels.h"
#include "motion/motion.h"

#if ZRV2_MOTION_X86
#include <immintrin.h>
#endif

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Median time of one call of fn, in milliseconds, over enough calls for about
// a third of a second (at least 15, at most 1000).
double MedianMs(const std::function<void(int)>& fn) {
  fn(0);
  fn(1);
  auto t0 = Clock::now();
  fn(2);
  const double first = Seconds(t0, Clock::now());
  const int n = std::clamp(int(0.35 / std::max(first, 1e-7)), 15, 1000);
  std::vector<double> samples(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto a = Clock::now();
    fn(3 + i);
    samples[size_t(i)] = Seconds(a, Clock::now());
  }
  std::nth_element(samples.begin(), samples.begin() + n / 2, samples.end());
  return samples[size_t(n / 2)] * 1e3;
}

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

struct Line {
  std::string job;
  double ms, ceilingMs;
  const char* target;
};
std::vector<Line> g_lines;
int64_t g_sink = 0;

void Report(std::string job, double ms, double ceilingMs, const char* target = "") {
  g_lines.push_back({std::move(job), ms, ceilingMs, target});
}

std::string Size(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

MD4Record NewRecord(MemVar mask) {
  MD4Record r{};
  r.Mask = mask;
  r.Tolerance = 24;
  r.StatLimit = 8;
  r.StopLimit = 0x7FFFFFFF;
  const int32_t weights[10] = {0, 1, 2, 3, 4, 6, 8, 10, 12, 16};
  for (int n = 0; n < 10; ++n) r.Weights[n] = weights[n];
  return r;
}

// The ceiling of a merge: frame A's pixels and the mask block copied.
double MergeCeiling(const std::vector<MemVar>& frames, int rotation, MemVar mask) {
  const uint32_t frameBytes = zr::BlockSize(frames[0]) - 40, maskBytes = zr::BlockSize(mask);
  std::vector<uint8_t> frameCopy(frameBytes), mapCopy(maskBytes);
  return MedianMs([&](int i) {
    std::memcpy(frameCopy.data(), zr::LockBlock(frames[size_t(i % rotation)]) + 40, frameBytes);
    std::memcpy(mapCopy.data(), zr::LockBlock(mask), maskBytes);
    g_sink += frameCopy[size_t(i) % frameBytes] + mapCopy[size_t(i) % maskBytes];
  });
}

// The ceiling of an index: half of copying the map's pixels.
double IndexCeiling(MemVar map) {
  const uint32_t pixelBytes = zr::BlockSize(map) - zr::kMaskPixelOffset;
  std::vector<uint8_t> copy(pixelBytes);
  return MedianMs([&](int i) {
                   std::memcpy(copy.data(), zr::LockBlock(map) + zr::kMaskPixelOffset, pixelBytes);
                   g_sink += copy[size_t(i) % pixelBytes];
                 }) /
         2;
}

#if ZRV2_MOTION_X86
// The bytes a merge reads, read once, row by row as the merge goes: each
// row of frame A's and of frame B's pixels, 32 bytes a load folded into one
// vector (so that no load is dropped), and the mask's row stored into a
// map-sized buffer.
__attribute__((target("avx2"))) uint32_t ReadRowsAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* mask,
                                                      uint8_t* map, size_t frameRow, size_t maskRow, size_t rows) {
  __m256i fold = _mm256_setzero_si256();
  for (size_t y = 0; y < rows; ++y, a += frameRow, b += frameRow, mask += maskRow, map += maskRow) {
    size_t x = 0;
    for (; x + 32 <= frameRow; x += 32)
      fold = _mm256_or_si256(fold, _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)),
                                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x))));
    for (; x < frameRow; ++x) fold = _mm256_or_si256(fold, _mm256_set1_epi8(char(a[x] | b[x])));
    for (x = 0; x + 32 <= maskRow; x += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(map + x),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + x)));
    for (; x < maskRow; ++x) map[x] = mask[x];
  }
  uint32_t lanes[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), fold);
  return lanes[0] ^ lanes[7];
}

// The second floor of a merge ("reads"): its reads made once, from the same
// blocks in the same rotation, and a map's bytes written.
double MergeReads(const std::vector<MemVar>& frames, int rotation, MemVar mask) {
  const uint8_t* header = zr::LockBlock(frames[0]);
  const size_t w = zr::Rd32(header + 4), h = zr::Rd32(header + 8);
  const size_t frameRow = (w * 24 + 31) / 32 * 4, maskRow = (w + 3) / 4 * 4;
  std::vector<uint8_t> mapCopy(zr::BlockSize(mask));
  return MedianMs([&](int i) {
    const uint8_t* a = zr::LockBlock(frames[size_t(i % rotation)]) + 40;
    const uint8_t* b = zr::LockBlock(frames[size_t((i + 1) % rotation)]) + 40;
    g_sink += ReadRowsAvx2(a, b, zr::LockBlock(mask) + zr::kMaskPixelOffset, mapCopy.data() + zr::kMaskPixelOffset,
                           frameRow, maskRow, h);
    g_sink += mapCopy[size_t(i) % mapCopy.size()];
  });
}
#endif

void Merge(const std::string& job, const std::vector<MemVar>& frames, int rotation, MemVar mask, const char* target) {
  MD4Record r = NewRecord(mask);
  const double ms = MedianMs([&](int i) {
    r.FrameA = frames[size_t(i % rotation)];
    r.FrameB = frames[size_t((i + 1) % rotation)];
    zr::MergeDibs(&r);
    g_sink += r.CountAbove + r.CountWithin;
    MemVar map = r.ChangeMap;  // not through the packed field's address
    zr::FreeBlock(&map);
  });
  Report(job, ms, MergeCeiling(frames, rotation, mask), target);
#if ZRV2_MOTION_X86
  if (int(zr::CpuIsa()) >= int(zr::Isa::kAvx2)) Report(job + " [reads]", ms, MergeReads(frames, rotation, mask));
#endif
}

// A host's road per frame: merge, index the new map, free the map of the
// frame before (as the host does, with tauFreeMemVar), so that each merge
// allocates its map right after a map of the same size went.
void Road(const std::string& job, const std::vector<MemVar>& frames, MemVar mask) {
  MD4Record r = NewRecord(mask);
  MemVar previous = 0;
  const double ms = MedianMs([&](int i) {
    r.FrameA = frames[size_t(i % 8)];
    r.FrameB = frames[size_t((i + 1) % 8)];
    zr::MergeDibs(&r);
    zr::MotionIndex(&r);
    g_sink += r.Index;
    zr::FreeBlock(&previous);
    previous = r.ChangeMap;
  });
  const double ceiling = MergeCeiling(frames, 8, mask) + IndexCeiling(r.ChangeMap);
  zr::FreeBlock(&previous);
  Report(job, ms, ceiling);
}

// A merge call is timed with the free of its map, which is small beside the
// rest.
void MergeJobs(int32_t w, int32_t h, bool warmToo) {
  std::mt19937 rng(1);
  std::vector<MemVar> frames;
  for (int t = 0; t < 8; ++t) frames.push_back(Frame(w, h, t, rng));
  MemVar mask = 0;
  zr::InitMask(w, h, 0, &mask);
  zr::ApplyFrame(mask, 1, 1500, 8500, 1000, 9000);  // the watched region

  Merge("merge " + Size(w, h) + ", 8 frames", frames, 8, mask, w == 1920 ? "<= 1.3x" : "");
  if (warmToo) Merge("merge " + Size(w, h) + ", 2 frames", frames, 2, mask, "");

  // The index over the scene's own change map.
  MD4Record r = NewRecord(mask);
  r.FrameA = frames[0];
  r.FrameB = frames[1];
  zr::MergeDibs(&r);
  MemVar map = r.ChangeMap;
  const double ms = MedianMs([&](int) {
    zr::MotionIndex(&r);
    g_sink += r.Index;
  });
  Report("index " + Size(w, h) + ", scene", ms, IndexCeiling(map));
  if (warmToo) Road("merge + index " + Size(w, h) + ", map freed", frames, mask);

  zr::FreeBlock(&map);
  for (MemVar& f : frames) zr::FreeBlock(&f);
  zr::FreeBlock(&mask);
}

// The index over a map with the given share of its pixels 2, scattered at
// random (the hardest case for skipping unchanged stretches), the others 1.
void IndexJob(int32_t w, int32_t h, double changed, const char* target) {
  MemVar map = 0;
  zr::InitMask(w, h, 1, &map);
  std::mt19937 rng(5);
  const uint32_t stride = uint32_t(w + 3) / 4 * 4;
  uint8_t* px = zr::LockBlock(map) + zr::kMaskPixelOffset;
  const uint32_t threshold = uint32_t(changed * 4294967295.0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (rng() < threshold) px[size_t(y) * stride + x] = 2;
  MD4Record r = NewRecord(0);
  r.ChangeMap = map;
  const double ms = MedianMs([&](int) {
    zr::MotionIndex(&r);
    g_sink += r.Index;
  });
  const uint32_t pixelBytes = stride * uint32_t(h);
  std::vector<uint8_t> copy(pixelBytes);
  const double ceiling = MedianMs([&](int i) {
    std::memcpy(copy.data(), px, pixelBytes);
    g_sink += copy[size_t(i) % pixelBytes];
  });
  char job[64];
  std::snprintf(job, sizeof job, "index %s, %g %% changed", Size(w, h).c_str(), changed * 100);
  Report(job, ms, ceiling / 2, target);
  zr::FreeBlock(&map);
}
void NewBlockJob(int32_t w, int32_t h) {
  MemVar mask = 0;
  zr::InitMask(w, h, 0, &mask);
  const uint32_t size = zr::BlockSize(mask);
  const double ms = MedianMs([&](int i) {
    MemVar block = 0;
    std::memset(zr::AllocPlain(size, &block), i, size);
    g_sink += zr::LockBlock(block)[size_t(i) % size];
    zr::FreeBlock(&block);
  });
  uint8_t* kept = zr::LockBlock(mask);
  const double ceiling = MedianMs([&](int i) {
    std::memset(kept, i, size);
    g_sink += kept[size_t(i) % size];
  });
  Report("new block " + Size(w, h) + " map, filled", ms, ceiling);
  zr::FreeBlock(&mask);
}
}  // namespace

int main(int argc, char** argv) {
  zr::LibraryStartup();
  if (argc > 1) {
    const zr::Isa sets[] = {zr::Isa::kScalar, zr::Isa::kSse2, zr::Isa::kSse41, zr::Isa::kAvx2, zr::Isa::kAvx512};
    const char* names[] = {"scalar", "sse2", "sse4.1", "avx2", "avx512"};
    for (int i = 0; i < 5; ++i)
      if (std::strcmp(argv[1], names[i]) == 0 && zr::UseIsaForTests(sets[i]) != sets[i]) {
        std::fprintf(stderr, "this CPU has no %s\n", names[i]);
        return 1;
      }
  }
  MergeJobs(640, 480, false);
  MergeJobs(1920, 1080, true);
  IndexJob(1920, 1080, 0.01, "<= 0.4 ms");
  IndexJob(1920, 1080, 0.30, "<= 5 ms");
  NewBlockJob(1920, 1080);
  zr::LibraryShutdown();

  std::printf("motion, %s kernels: median ms per call, beside a ceiling measured in the same run\n",
              zr::IsaName(zr::ActiveIsa()));
  std::printf("%-34s %10s %11s %8s  %s\n", "job", "ms", "ceiling ms", "ratio", "target");
  for (const Line& l : g_lines)
    std::printf("%-34s %10.3f %11.3f %7.2fx  %s\n", l.job.c_str(), l.ms, l.ceilingMs, l.ms / l.ceilingMs, l.target);
  std::printf("(check %d)\n", int(g_sink % 1000));
  return 0;
}
