// The starting inputs of the fuzz targets, made by the library itself:
// images and container files of containers it made (every storage mode,
// block sizes down to 7, keys, the forms a host block may take), DIBs of
// every depth, masks and frames, and call sequences that reach every
// container call; and images made by hand in the forms other writers make
// and with damage to one segment. make_corpus writes them out; the test suite
// runs them through the targets too. The library must be started.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/bytes.h"
#include "fuzz/fuzz_support.h"

namespace seeds {
using zrfuzz::Bytes;

inline Bytes Pattern(size_t n, int kind) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = kind == 0 ? uint8_t('a' + (i / 5) % 7) : kind == 1 ? uint8_t(i * 2654435761u >> 13) : uint8_t((i / 700) % 2 ? i * 7 : i / 13);
  return b;
}

struct Shape {
  int16_t segs;
  size_t seg0, seg1;
  int16_t blockSize;
  bool compressed;
  int32_t key;
  int kind;
};

inline Bytes ImageOf(const Shape& s) {
  SiloId id = 0;
  zrv2_CreateSilo("seed", s.key, 0, s.segs, &id);
  if (s.segs == 2) zrv2_SetSegParms(id, s.key, 1, 1, int16_t(s.compressed ? -s.blockSize : s.blockSize));
  Bytes a = Pattern(s.seg0, 0), b = Pattern(s.seg1, s.kind);
  if (s.seg0) zrv2_ReplaceData(id, s.key, a.data(), int32_t(a.size()), 0, 0);
  if (s.seg1 && s.segs == 2) zrv2_ReplaceData(id, s.key, b.data(), int32_t(b.size()), 1, s.compressed);
  uintptr_t at = 0;
  int32_t n = 0;
  zrv2_SiloPtrAndSize(id, s.key, &at, &n);
  Bytes image(reinterpret_cast<uint8_t*>(at), reinterpret_cast<uint8_t*>(at) + n);
  zrv2_ReleaseSilo(id);
  return image;
}

inline Bytes Dib(int32_t w, int32_t h, uint16_t bits, uint32_t clrUsed, uint32_t compression = 0, uint32_t sizeImage = 0) {
  uint32_t colours = clrUsed ? clrUsed : bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  uint64_t row = (uint64_t(w < 0 ? -w : w) * bits + 31) / 32 * 4;
  uint64_t rows = uint64_t(h < 0 ? -h : h);
  uint64_t pixels = compression ? sizeImage : row * rows;
  Bytes d(size_t(40 + 4 * colours + pixels));
  zr::Wr32(d.data(), 40);
  zr::Wr32(d.data() + 4, uint32_t(w));
  zr::Wr32(d.data() + 8, uint32_t(h));
  zr::Wr16(d.data() + 12, 1);
  zr::Wr16(d.data() + 14, bits);
  zr::Wr32(d.data() + 16, compression);
  zr::Wr32(d.data() + 20, sizeImage);
  zr::Wr32(d.data() + 32, clrUsed);
  for (size_t i = 40; i < d.size(); ++i) d[i] = uint8_t(i * 13);
  return d;
}

// The motion target reads: control, width, height, then each DIB (colours,
// spread, pixels, overwrites, end), then the record's values.
template <class SeedFn>
void MotionSeed(SeedFn& Seed, uint8_t w, uint8_t h, uint8_t kinds, bool changes) {
  Bytes in = {0, w, h};
  auto dib = [&](uint16_t bits, bool mask) {
    uint64_t row = (uint64_t(w) * bits + 31) / 32 * 4;
    if (!mask) in.push_back(0);  // no colour table
    in.push_back(mask ? 1 : 0);  // mask values 0..2
    for (uint64_t i = 0; i < row * h; ++i) in.push_back(uint8_t(mask ? 1 + i % 5 : (changes ? i * 31 : i) ^ bits));
    in.push_back(0);  // no overwrites
    in.push_back(0);  // the end where it belongs
  };
  dib(24, false);
  dib(24, false);
  dib(8, true);
  in.push_back(kinds);
  in.push_back(10);  // tolerance
  in.push_back(20);  // statistics limit
  for (int i = 0; i < 10; ++i) in.push_back(uint8_t(i * i));
  // Once for each instruction set of the kernels.
  for (uint8_t isa = 0; isa < 4; ++isa) {
    in[0] = uint8_t(isa << 6);
    Seed("motion", in);
  }
}


// Images built by hand with a plain prefix (RandomA 0): stored forms that
// other writers make and this library reads, and damage that costs one
// segment only. Segment 0 "zero" in blocks of 4; segment 1 in blocks of 40,
// the first coded (forty bytes "a"), the second given as blocks and table.
inline Bytes HandImage(const Bytes& seg1, int32_t content1, int16_t block1, int16_t segCount = 2) {
  const Bytes seg0 = {'z', 'e', 'r', 'o', 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0};
  Bytes img(68, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) img[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(img.data(), "SILO", 4);
  put(4, 1, 2), put(6, uint16_t(segCount), 2), put(10, 0x2345, 2);
  std::memcpy(img.data() + 12, "HANDMADE", 8);
  if (segCount >= 2) {
    put(36, 68, 4), put(40, uint32_t(seg0.size()), 4), put(44, 4, 4), put(50, 4, 2);
    put(52, 68 + uint32_t(seg0.size()), 4), put(56, uint32_t(seg1.size()), 4), put(60, uint32_t(content1), 4);
    put(66, uint16_t(block1), 2);
    img.insert(img.end(), seg0.begin(), seg0.end());
    img.insert(img.end(), seg1.begin(), seg1.end());
  }
  img.insert(img.end(), img.begin() + 8, img.begin() + 12);
  return img;
}

inline std::vector<Bytes> HandImages() {
  const Bytes forty = {0x61, 0x00, 0x06, 0x14, 0x38, 0x90, 0x60, 0x41, 0x83, 0x02, 0x01};
  auto form = [&](Bytes blocks, std::initializer_list<int32_t> table) {
    for (int32_t e : table)
      for (int i = 0; i < 4; ++i) blocks.push_back(uint8_t(uint32_t(e) >> (8 * i)));
    return blocks;
  };
  Bytes mixed = forty;
  for (char c : std::string("bcdefg")) mixed.push_back(uint8_t(c));
  Bytes plain(40, 'a');
  plain.insert(plain.end(), mixed.begin() + 11, mixed.end());
  Bytes spare = mixed;
  spare.insert(spare.end(), 3, 0xEE);
  Bytes twice = forty;
  twice.insert(twice.end(), forty.begin(), forty.end());
  return {
      HandImage(form(mixed, {1, -12, 18}), 46, -40),     // coded and plain blocks
      HandImage(form(plain, {-1, -41, -81}), 46, -40),   // the plain stored form, compressed mode
      HandImage(form(spare, {1, -12, 18}), 46, -40),     // spare bytes before the table
      HandImage(form(twice, {1, 12, 23}), 45, -40),      // a plain length reached before the last code
      HandImage(form(mixed, {5, -12, 18}), 46, -40),     // table entry 0 damaged
      HandImage(form(mixed, {1, -12, 5}), 46, -40),      // a later entry out of order
      HandImage(form(mixed, {1, -12, 18}), 846, -40),    // a table beyond the stored bytes
      HandImage(form(mixed, {1, -12, 18}), 46, -32768),  // a block size no content can use
      HandImage({}, 0, 0, 0),                            // no segments
  };
}

// Calls Seed(target name, input) for every starting input.
template <class SeedFn>
void ForEachSeed(SeedFn&& Seed) {
  for (const Bytes& image : HandImages()) {
    Bytes in = {0x04};
    in.insert(in.end(), image.begin(), image.end());
    Seed("image", in);
    in[0] = 0xC4;  // with an edit
    Seed("image", in);
    in[0] = 0;
    Seed("silofile", in);
  }

  const Shape shapes[] = {
      {1, 0, 0, 32000, false, 0, 0},   {2, 0, 0, 32000, false, 0, 0},    {2, 17, 0, 32000, false, 0, 0},
      {2, 5, 300, 7, false, 0, 0},     {2, 5, 300, 7, true, 0, 0},       {2, 0, 5000, 64, true, 77, 0},
      {2, 40, 70000, 32000, true, 0, 2}, {2, 0, 40000, 200, true, 0, 1}, {2, 12, 2000, 1000, false, 9, 2},
      {1, 300, 0, 32000, false, 0, 0},
  };
  for (const Shape& s : shapes) {
    const Bytes image = ImageOf(s);
    for (uint8_t control : {0x04, 0x05, 0x06, 0x44, 0x84, 0xC4, 0x14}) {
      Bytes in = {control};
      in.insert(in.end(), image.begin(), image.end());
      Seed("image", in);
    }
    // After a 4-byte count, as a host string's block carries it; without its trailer.
    Bytes counted = {0x04, uint8_t(image.size()), uint8_t(image.size() >> 8), uint8_t(image.size() >> 16), 0};
    counted.insert(counted.end(), image.begin(), image.end());
    Seed("image", counted);
    Bytes cut = {0x04};
    cut.insert(cut.end(), image.begin(), image.end() - 4);
    Seed("image", cut);

    Bytes file = {0};
    file.insert(file.end(), image.begin(), image.end());
    Seed("silofile", file);
    file.resize(file.size() / 2);
    Seed("silofile", file);
  }

  const Bytes dibs[] = {Dib(16, 8, 24, 0),    Dib(7, 3, 24, 0),     Dib(33, 5, 8, 256), Dib(9, 9, 8, 0),
                        Dib(10, 4, 4, 0),     Dib(31, 2, 1, 0),     Dib(5, -6, 32, 0),  Dib(12, 3, 16, 0),
                        Dib(8, 8, 8, 0, 1, 50), Dib(8, 8, 4, 0, 2, 30), Dib(3, 3, 24, 5), Dib(0, 0, 8, 0)};
  for (const Bytes& d : dibs) {
    Seed("dib", d);
    Seed("dib", Bytes(d.begin(), d.begin() + long(d.size() / 2)));
  }
  Seed("dib", Bytes{40, 0, 0});
  Seed("dib", Bytes{12, 0, 0, 0, 1, 2, 3});

  MotionSeed(Seed, 4, 3, 0, true);
  MotionSeed(Seed, 17, 5, 0, true);
  MotionSeed(Seed, 40, 9, 0x0F, true);
  MotionSeed(Seed, 33, 2, 0, false);
  MotionSeed(Seed, 1, 1, 0, true);

  // The apply-frame target: control, a new mask's size, fill, the mask to
  // paint, then rectangles (value and four positions, each with its kind).
  for (uint8_t w : {1, 7, 40, 100})
    for (uint8_t kind : {0, 1, 2, 3, 4}) {
      Bytes in = {0, 9, 5, 0, 1, 0, w, 20, 1, 0, 3};
      for (int r = 0; r < 4; ++r) {
        in.insert(in.end(), {uint8_t(r + 1), 0});
        for (int p = 0; p < 4; ++p) in.insert(in.end(), {uint8_t(kind), uint8_t(p * 60 + 20), uint8_t(p), 0, 0});
      }
      Seed("applyframe", in);
    }

  // Call sequences: each operation code with its arguments' bytes.
  for (int start = 0; start < 19; ++start) {
    Bytes in;
    for (int i = 0; i < 40; ++i) {
      int op = (start + i * 7) % 19;
      in.push_back(uint8_t(op + 19 * (i % 3) + (i % 4 == 0 ? 0x20 : 0)));
      in.push_back(i % 5 == 0 ? uint8_t(0x80 + i % 6) : 0);  // allocations refused now and then
      for (int k = 0; k < 6; ++k) in.push_back(uint8_t(i * 11 + k * 3));
    }
    Seed("edits", in);
  }
}
}  // namespace seeds
