// The whole road of compressed storage against the codec alone: 10 MB stored
// compressed and read back whole through the exports, as a host does it, and
// the same blocks encoded and decoded by the codec directly: two blocks at a
// time by LzwEncodePair, as the store codes them, and one by one by LzwDecode.
//
//   road_bench [repeats] [large MB] [content file]
//     (defaults 9 and 100; the median time of the repeats counts; 0 MB: no
//     large store. With a content file, the 10 MB mix is read from it when
//     it exists and written there when it does not, so that a run under
//     Wine, which lists the folders' links as plain files, stores the very
//     bytes of a native run.)
//
// Content: binaries (/usr/bin), text (/usr/share/common-licenses) and
// generated camera-like frames, 10 MB in all, in blocks of 32000 bytes (a new
// container's block size). The read goes into a plain heap buffer.
//
// Then a large store: the same mix repeated to the given size, stored
// compressed through zrv2_ReplaceData with the coding on 1, 2 and 4 threads
// (the processor count the library sees, set through the platform's test
// seam) and with the library's own choice for this machine. Last, what
// starting and joining 7 workers (a store's most) with no work costs, beside
// one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "frame/lifecycle.h"
#include "platform/platform.h"
#include "platform/seams.h"
#include "zarvo2/containers.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 32000;
constexpr size_t kTotal = 10 << 20;

void AppendFiles(Bytes& out, const std::string& dir, size_t perFile, size_t upTo) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && !e.is_symlink(ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    if (out.size() >= upTo) break;
    std::ifstream in(f, std::ios::binary);
    Bytes part(std::min(perFile, upTo - out.size()));
    in.read(reinterpret_cast<char*>(part.data()), std::streamsize(part.size()));
    out.insert(out.end(), part.begin(), part.begin() + in.gcount());
  }
}

// 640x480 24-bit frames: a gradient, flat objects, sensor noise.
void AppendFrames(Bytes& out, size_t upTo) {
  uint64_t s = 12345;
  for (int f = 0; out.size() < upTo; ++f)
    for (int y = 0; y < 480 && out.size() < upTo; ++y)
      for (int x = 0; x < 640; ++x) {
        int v = 60 + x / 8 + y / 6;
        if ((x - 200 - 7 * f) * (x - 200 - 7 * f) + (y - 240) * (y - 240) < 6000) v = 200;
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        const int noise = int(s % 5) - 2;
        for (int c = 0; c < 3; ++c) out.push_back(uint8_t(std::clamp(v + noise + c * 9, 0, 255)));
      }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median seconds of storing data compressed into a new container, with the
// library seeing `processors` processors (0: the machine's own count).
double LargeStore(const Bytes& data, unsigned processors, int repeats, bool* exact) {
  plat::seam::SetProcessorCount(processors);
  SiloId id = 0;
  std::vector<double> t;
  if (zrv2_CreateSilo("LARGE", 0, 0, 2, &id) != 0) return *exact = false, 0;
  for (int rep = 0; rep < repeats; ++rep) {
    auto t0 = Clock::now();
    const StatusCode st = zrv2_ReplaceData(id, 0, data.data(), int32_t(data.size()), 1, 1);
    t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    *exact &= st == 0;
  }
  // One read back, so that a threaded store that stored wrong bytes shows.
  Bytes back(data.size());
  *exact &= zrv2_ReadData(id, 0, 1, 0, int32_t(data.size()), back.data(), 0) == 0 && back == data;
  zrv2_ReleaseSilo(id);
  plat::seam::SetProcessorCount(0);
  return Median(t);
}

// Median milliseconds of starting n workers with no work and joining them:
// what a threaded store pays for its threads before any coding.
struct EmptyJob : plat::ThreadJob {
  volatile int done = 0;
};
double WorkerRound(unsigned n, int rounds) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    EmptyJob jobs[8];
    plat::ThreadHandle h[8] = {};
    auto t0 = Clock::now();
    for (unsigned i = 0; i < n; ++i) {
      jobs[i].run = [](plat::ThreadJob* j) { static_cast<EmptyJob*>(j)->done = 1; };
      h[i] = plat::StartThread(&jobs[i]);
    }
    for (unsigned i = 0; i < n; ++i) plat::JoinThread(h[i]);
    t.push_back(std::chrono::duration<double>(Clock::now() - t0).count() * 1e3);
  }
  return Median(t);
}

// A road row: the medians of the road and of the codec alone, and x, the
// median over the repeats of each repeat's road time over its codec time.
void Row(const char* job, const std::vector<double>& mine, const char* peer, const std::vector<double>& theirs) {
  std::vector<double> x;
  for (size_t k = 0; k < mine.size(); ++k) x.push_back(mine[k] / theirs[k]);
  std::printf("  %-26s %9.2f ms   %-16s %9.2f ms   x %.2f\n", job, Median(mine) * 1e3, peer, Median(theirs) * 1e3,
              Median(x));
}
}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const size_t largeBytes = size_t(argc > 2 ? std::max(0, std::atoi(argv[2])) : 100) << 20;
  zr_ProcessAttach();  // what loading the library does
  const std::string contentFile = argc > 3 ? argv[3] : "";
  Bytes data;
  if (!contentFile.empty()) {
    std::ifstream in(contentFile, std::ios::binary);
    if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (data.empty()) {
    AppendFiles(data, "/usr/share/common-licenses", 1 << 20, kTotal / 8);
    AppendFiles(data, "/usr/bin", 256 << 10, kTotal * 5 / 8);
    AppendFrames(data, kTotal);
    if (!contentFile.empty()) {
      std::ofstream out(contentFile, std::ios::binary);
      out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
  }
  const int32_t size = int32_t(data.size());
  const size_t blocks = (data.size() + kBlock - 1) / kBlock;

  // The codec alone, on buffers of its own.
  std::vector<uint8_t> table(zr::kLzwTableBytes), pairTable(zr::kLzwPairTableBytes);
  std::vector<Bytes> coded(blocks, Bytes(size_t(zr::LzwEncodeRoom(int32_t(kBlock)))));
  std::vector<int32_t> codedLength(blocks);
  Bytes back(data.size());
  std::vector<double> codecEncode, codecDecode, roadStore, roadRead;
  bool exact = true;

  // The road: a container, its content replaced compressed, read back whole
  // into a heap buffer of the host's.
  SiloId id = 0;
  if (zrv2_CreateSilo("ROAD", 0, 0, 2, &id) != 0) {
    std::printf("road_bench: cannot create a container\n");
    return 1;
  }
  std::unique_ptr<uint8_t[]> host(new uint8_t[data.size()]);
  // Each repeat times the codec alone and then the road, so that both see
  // the machine at the same pace: the x of a row compares figures taken
  // milliseconds apart, not in two passes seconds apart.
  for (int rep = 0; rep < repeats; ++rep) {
    auto t0 = Clock::now();
    size_t i = 0;
    for (; i + 1 < blocks; i += 2) {
      const size_t n = std::min(kBlock, data.size() - (i + 1) * kBlock);
      zr::LzwEncodePair(pairTable.data(), &data[i * kBlock], int32_t(kBlock), coded[i].data(),
                        &data[(i + 1) * kBlock], int32_t(n), coded[i + 1].data(), &codedLength[i]);
    }
    if (i < blocks)
      codedLength[i] = zr::LzwEncode(table.data(), &data[i * kBlock], int32_t(data.size() - i * kBlock),
                                     coded[i].data());
    auto t1 = Clock::now();
    for (size_t i = 0; i < blocks; ++i) {
      const size_t n = std::min(kBlock, data.size() - i * kBlock);
      if (codedLength[i] > 2 && size_t(codedLength[i]) < n)
        exact &= zr::LzwDecode(table.data(), coded[i].data(), codedLength[i], &back[i * kBlock], int32_t(n)) == 0;
      else
        std::memcpy(&back[i * kBlock], &data[i * kBlock], n);
    }
    auto t2 = Clock::now();
    codecEncode.push_back(std::chrono::duration<double>(t1 - t0).count());
    codecDecode.push_back(std::chrono::duration<double>(t2 - t1).count());

    auto t3 = Clock::now();
    const StatusCode stored = zrv2_ReplaceData(id, 0, data.data(), size, 1, 1);
    auto t4 = Clock::now();
    const StatusCode read = zrv2_ReadData(id, 0, 1, 0, size, host.get(), 0);
    auto t5 = Clock::now();
    if (stored != 0 || read != 0) {
      std::printf("road_bench: store %d, read %d\n", int(stored), int(read));
      return 1;
    }
    roadStore.push_back(std::chrono::duration<double>(t4 - t3).count());
    roadRead.push_back(std::chrono::duration<double>(t5 - t4).count());
    if (rep == 0) exact &= std::memcmp(host.get(), data.data(), data.size()) == 0;
  }
  exact &= back == data;
  zrv2_ReleaseSilo(id);

  // The large store, on 1, 2 and 4 threads and as the library chooses.
  const unsigned kThreads[] = {1, 2, 4, 0};
  double large[4] = {};
  Bytes big;
  if (largeBytes) {
    big.reserve(largeBytes);
    while (big.size() < largeBytes) big.insert(big.end(), data.begin(), data.begin() + std::min(data.size(), largeBytes - big.size()));
    const int largeRepeats = std::min(repeats, 3);
    for (int k = 0; k < 4; ++k) large[k] = LargeStore(big, kThreads[k], largeRepeats, &exact);
  }
  const double workers7 = WorkerRound(7, 51), workers1 = WorkerRound(1, 51);
  zr_ProcessDetach();

  std::vector<double> roadBoth, codecBoth;
  for (int rep = 0; rep < repeats; ++rep) {
    roadBoth.push_back(roadStore[rep] + roadRead[rep]);
    codecBoth.push_back(codecEncode[rep] + codecDecode[rep]);
  }
  std::printf("road: %.2f MB in %zu blocks of %zu bytes, median of %d repeats; x = road / codec alone\n",
              double(data.size()) / 1e6, blocks, kBlock, repeats);
  Row("store (ReplaceData)", roadStore, "LzwEncodePair", codecEncode);
  Row("read whole (ReadData)", roadRead, "LzwDecode", codecDecode);
  Row("store + read", roadBoth, "encode + decode", codecBoth);
  if (largeBytes) {
    std::printf("large store: %.2f MB stored compressed (ReplaceData), %u processors; x = one thread / this\n",
                double(big.size()) / 1e6, plat::ProcessorCount());
    for (int k = 0; k < 4; ++k) {
      char job[40];
      if (kThreads[k]) std::snprintf(job, sizeof job, "store on %u thread%s", kThreads[k], kThreads[k] > 1 ? "s" : "");
      else std::snprintf(job, sizeof job, "store, library's choice");
      std::printf("  %-26s %9.2f ms   %8.1f MB/s   x %.2f\n", job, large[k] * 1e3, double(big.size()) / 1e6 / large[k],
                  large[0] / large[k]);
    }
  }
  std::printf("threads: workers started and joined with no work, median of 51 rounds\n");
  std::printf("  %-26s %9.3f ms   %-16s %9.3f ms   x %.2f\n", "7 workers", workers7, "1 worker", workers1,
              workers7 / workers1);
  if (!exact) std::printf("  NOT EXACT\n");
  return exact ? 0 : 1;
}
