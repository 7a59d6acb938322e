// Throughput and ratio of the LZW block codec beside zlib level 1, LZ4 and
// memcpy, over a corpus cut into 32000-byte blocks, each block coded on its
// own as the compressed segment store does.
//
//   codec_bench [repeats [corpus-prefix]]
//
// repeats: default 9; the median time of the repeats counts. corpus-prefix:
// each corpus is read from the file <prefix>.<name> when that exists and
// written there when it does not, so that two builds (native and the DLL
// under Wine, which lists /usr/bin and its links differently) can be run
// over the very same bytes.
//
// The LZW row codes the blocks in pairs of consecutive blocks with
// LzwEncodePair, as the store does (a last odd block alone with LzwEncode).
//
// Corpus: text (/usr/share/common-licenses), binaries (/usr/bin), a generated
// camera-like 24-bit picture, and random bytes. Ratio is plain / stored bytes,
// where a block that does not shrink is stored plain (the store's rule, for
// every codec). Encode MB/s counts every plain byte offered, including failed
// attempts; decode MB/s counts every plain byte brought back, blocks stored
// plain by a copy.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec/codec.h"
#if ZRV2_HAVE_ZLIB
#include <zlib.h>
#endif
#if ZRV2_HAVE_LZ4
#include <lz4.h>
#endif

namespace {
using Bytes = std::vector<uint8_t>;
constexpr size_t kBlock = 32000;

struct Corpus {
  std::string name;
  Bytes data;
};

Bytes ReadFiles(const std::string& dir, size_t perFile, size_t total) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && !e.is_symlink(ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  Bytes out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    Bytes part(perFile);
    in.read(reinterpret_cast<char*>(part.data()), std::streamsize(part.size()));
    part.resize(size_t(in.gcount()));
    out.insert(out.end(), part.begin(), part.end());
    if (out.size() >= total) break;
  }
  if (out.size() > total) out.resize(total);
  return out;
}

uint32_t Rand(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return uint32_t(s >> 16);
}

// 640x480 24-bit frames: a lit gradient, a few flat objects, sensor noise.
Bytes Pictures(int frames) {
  Bytes out;
  uint64_t s = 12345;
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        int v = 60 + x / 8 + y / 6;
        if ((x - 200 - 7 * f) * (x - 200 - 7 * f) + (y - 240) * (y - 240) < 6000) v = 200;
        if (x > 420 && x < 560 && y > 80 && y < 300) v = 35;
        const int noise = int(Rand(s) % 5) - 2;
        for (int c = 0; c < 3; ++c) out.push_back(uint8_t(std::clamp(v + noise + c * 9, 0, 255)));
      }
  return out;
}

Bytes Random(size_t n) {
  Bytes out(n);
  uint64_t s = 777;
  for (auto& b : out) b = uint8_t(Rand(s));
  return out;
}

// One codec: encode a block into out (returns the coded length, or 0 when it
// does not shrink), decode a coded block into exactly n bytes.
struct Codec {
  std::string name;
  bool keepsEverything;  // memcpy: every block counts as coded
  std::function<size_t(const uint8_t*, size_t, uint8_t*)> encode;
  std::function<bool(const uint8_t*, size_t, uint8_t*, size_t)> decode;
  // Encodes two blocks at once as encode does each, when the codec can (null
  // when it cannot).
  std::function<void(const uint8_t*, size_t, uint8_t*, const uint8_t*, size_t, uint8_t*, size_t[2])> encodePair;
};

struct Result {
  double ratio = 0, encodeMBs = 0, decodeMBs = 0;
  bool exact = true;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every codec over the whole corpus, the codecs taking turns within each
// repeat, so that a change in the machine's pace between repeats reaches them
// all alike and the ratios of one run compare like with like.
std::vector<Result> MeasureAll(const std::vector<Codec>& codecs, const Bytes& data, int repeats) {
  const size_t blocks = (data.size() + kBlock - 1) / kBlock;
  struct State {
    std::vector<Bytes> stored;
    std::vector<size_t> storedLength;
    std::vector<bool> coded;
    std::vector<double> encodeTimes, decodeTimes;
    Result r;
  };
  std::vector<State> states(codecs.size());
  for (auto& st : states) {
    st.stored.assign(blocks, Bytes(kBlock + 1024));
    st.storedLength.assign(blocks, 0);
    st.coded.assign(blocks, false);
  }
  Bytes back(data.size());
  // A small corpus is gone through several times per timing, so that every
  // timed stretch covers about 4 MB and the clock's granularity and brief
  // interruptions weigh little.
  const int passes = int(std::max<size_t>(1, (size_t(4) << 20) / std::max<size_t>(1, data.size())));
  for (int rep = 0; rep < repeats; ++rep)
    for (size_t k = 0; k < codecs.size(); ++k) {
      // A different codec leads in each repeat.
      const size_t ci = (k + size_t(rep)) % codecs.size();
      const Codec& c = codecs[ci];
      State& st = states[ci];
      auto t0 = std::chrono::steady_clock::now();
      for (int pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < blocks;) {
          size_t lengths[2];
          const size_t take = c.encodePair && i + 1 < blocks ? 2 : 1;
          const size_t n0 = std::min(kBlock, data.size() - i * kBlock);
          if (take == 2)
            c.encodePair(&data[i * kBlock], n0, st.stored[i].data(), &data[(i + 1) * kBlock],
                         std::min(kBlock, data.size() - (i + 1) * kBlock), st.stored[i + 1].data(), lengths);
          else
            lengths[0] = c.encode(&data[i * kBlock], n0, st.stored[i].data());
          for (size_t j = 0; j < take; ++j, ++i) {
            const size_t n = std::min(kBlock, data.size() - i * kBlock);
            st.coded[i] = lengths[j] > 0 && (lengths[j] < n || c.keepsEverything);
            if (!st.coded[i]) std::memcpy(st.stored[i].data(), &data[i * kBlock], n);
            st.storedLength[i] = st.coded[i] ? lengths[j] : n;
          }
        }
      auto t1 = std::chrono::steady_clock::now();
      for (int pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < blocks; ++i) {
          const size_t n = std::min(kBlock, data.size() - i * kBlock);
          if (st.coded[i]) {
            if (!c.decode(st.stored[i].data(), st.storedLength[i], &back[i * kBlock], n)) st.r.exact = false;
          } else {
            std::memcpy(&back[i * kBlock], st.stored[i].data(), n);
          }
        }
      auto t2 = std::chrono::steady_clock::now();
      st.encodeTimes.push_back(std::chrono::duration<double>(t1 - t0).count());
      st.decodeTimes.push_back(std::chrono::duration<double>(t2 - t1).count());
      if (rep == 0 && back != data) st.r.exact = false;
    }
  std::vector<Result> results;
  for (auto& st : states) {
    size_t total = 0;
    for (size_t l : st.storedLength) total += l;
    st.r.ratio = double(data.size()) / double(total);
    st.r.encodeMBs = double(data.size()) * passes / 1e6 / Median(st.encodeTimes);
    st.r.decodeMBs = double(data.size()) * passes / 1e6 / Median(st.decodeTimes);
    results.push_back(st.r);
  }
  return results;
}
}  // namespace

// The corpus kept at path if there is one, else the given bytes, then kept
// there.
Bytes Kept(const std::string& path, Bytes data) {
  std::ifstream in(path, std::ios::binary);
  if (in) return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  if (!out) std::fprintf(stderr, "codec_bench: cannot write %s\n", path.c_str());
  return data;
}

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string prefix = argc > 2 ? argv[2] : "";

  std::vector<Corpus> corpora = {
      {"text", ReadFiles("/usr/share/common-licenses", 1 << 20, 4 << 20)},
      {"binary", ReadFiles("/usr/bin", 256 << 10, 4 << 20)},
      {"image", Pictures(4)},
      {"random", Random(1 << 20)},
  };
  if (!prefix.empty())
    for (auto& c : corpora) c.data = Kept(prefix + "." + c.name, std::move(c.data));
  Bytes all;
  for (const auto& c : corpora) all.insert(all.end(), c.data.begin(), c.data.end());
  corpora.push_back({"all", all});

  std::vector<uint8_t> table(zr::kTableAreaSize);
  std::vector<uint8_t> codedBuffer(zr::kCodedBufferSize);
  std::vector<uint8_t> pairArea(zr::kLzwPairTableBytes), secondCoded(zr::kCodedBufferSize);
  std::vector<Codec> codecs;
  codecs.push_back({"memcpy", true,
                    [](const uint8_t* in, size_t n, uint8_t* out) {
                      std::memcpy(out, in, n);
                      return n;
                    },
                    [](const uint8_t* in, size_t length, uint8_t* out, size_t) {
                      std::memcpy(out, in, length);
                      return true;
                    },
                    nullptr});
  codecs.push_back({"lzw", false,
                    [&](const uint8_t* in, size_t n, uint8_t* out) -> size_t {
                      const int32_t r = zr::LzwEncode(table.data(), in, int32_t(n), codedBuffer.data());
                      if (r <= 2 || size_t(r) >= n) return 0;
                      // The store keeps the batches without the header.
                      std::memcpy(out, codedBuffer.data() + 2, size_t(r) - 2);
                      return size_t(r) - 2;
                    },
                    [&](const uint8_t* in, size_t length, uint8_t* out, size_t n) {
                      // As the store does: header, then the batches, in the coded buffer.
                      codedBuffer[0] = uint8_t(n);
                      codedBuffer[1] = uint8_t(n >> 8);
                      std::memcpy(codedBuffer.data() + 2, in, length);
                      return zr::LzwDecode(table.data(), codedBuffer.data(), int32_t(codedBuffer.size()), out,
                                           int32_t(n)) == 0;
                    },
                    [&](const uint8_t* a, size_t na, uint8_t* outA, const uint8_t* b, size_t nb, uint8_t* outB,
                        size_t lengths[2]) {
                      int32_t r[2];
                      zr::LzwEncodePair(pairArea.data(), a, int32_t(na), codedBuffer.data(), b, int32_t(nb),
                                        secondCoded.data(), r);
                      const uint8_t* coded[2] = {codedBuffer.data(), secondCoded.data()};
                      uint8_t* out[2] = {outA, outB};
                      const size_t n[2] = {na, nb};
                      for (int j = 0; j < 2; ++j) {
                        lengths[j] = r[j] <= 2 || size_t(r[j]) >= n[j] ? 0 : size_t(r[j]) - 2;
                        if (lengths[j]) std::memcpy(out[j], coded[j] + 2, lengths[j]);
                      }
                    }});
#if ZRV2_HAVE_ZLIB
  static z_stream deflater{}, inflater{};
  deflateInit2(&deflater, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  inflateInit2(&inflater, -15);
  codecs.push_back({"zlib-1", false,
                    [](const uint8_t* in, size_t n, uint8_t* out) -> size_t {
                      deflateReset(&deflater);
                      deflater.next_in = const_cast<uint8_t*>(in);
                      deflater.avail_in = uInt(n);
                      deflater.next_out = out;
                      deflater.avail_out = uInt(kBlock + 1024);
                      if (deflate(&deflater, Z_FINISH) != Z_STREAM_END) return 0;
                      return deflater.total_out;
                    },
                    [](const uint8_t* in, size_t length, uint8_t* out, size_t n) {
                      inflateReset(&inflater);
                      inflater.next_in = const_cast<uint8_t*>(in);
                      inflater.avail_in = uInt(length);
                      inflater.next_out = out;
                      inflater.avail_out = uInt(n);
                      return inflate(&inflater, Z_FINISH) == Z_STREAM_END && inflater.total_out == n;
                    },
                    nullptr});
#endif
#if ZRV2_HAVE_LZ4
  codecs.push_back({"lz4", false,
                    [](const uint8_t* in, size_t n, uint8_t* out) -> size_t {
                      const int r = LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                                         int(n), int(kBlock + 1024));
                      return r > 0 ? size_t(r) : 0;
                    },
                    [](const uint8_t* in, size_t length, uint8_t* out, size_t n) {
                      return LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                                 int(length), int(n)) == int(n);
                    },
                    nullptr});
#endif

  std::printf("blocks of %zu bytes, median of %d repeats; x = ratio to zlib-1\n", kBlock, repeats);
  for (const auto& corpus : corpora) {
    std::printf("\n%s: %.2f MB\n", corpus.name.c_str(), double(corpus.data.size()) / 1e6);
    std::printf("  %-8s %7s %10s %10s %8s %8s %8s\n", "codec", "ratio", "enc MB/s", "dec MB/s", "ratio x", "enc x",
                "dec x");
    const std::vector<Result> results = MeasureAll(codecs, corpus.data, repeats);
    Result zlib;
    for (size_t i = 0; i < codecs.size(); ++i)
      if (codecs[i].name == "zlib-1") zlib = results[i];
    for (size_t i = 0; i < codecs.size(); ++i) {
      const Result& r = results[i];
      std::printf("  %-8s %7.3f %10.1f %10.1f", codecs[i].name.c_str(), r.ratio, r.encodeMBs, r.decodeMBs);
      if (zlib.ratio > 0)
        std::printf(" %8.2f %8.2f %8.2f", r.ratio / zlib.ratio, r.encodeMBs / zlib.encodeMBs,
                    r.decodeMBs / zlib.decodeMBs);
      std::printf("%s\n", r.exact ? "" : "  NOT EXACT");
    }
  }
  return 0;
}
