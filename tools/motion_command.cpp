// motion: two 24-bit BMP frames through the motion exports, the way the host
// runs them for every captured frame.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"

namespace zt {
namespace {

constexpr size_t kFileHeader = 14;  // BITMAPFILEHEADER in front of the DIB
constexpr size_t kInfoHeader = 40;  // BITMAPINFOHEADER
constexpr int64_t kMaxPixelBytes = 256 << 20;

int64_t RowBytes(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

struct Frame {
  Block dib;  // packed DIB: header, no colour table, bottom-up rows
  int32_t width = 0, height = 0;
};

// A 24-bit BMP file becomes the packed DIB the library takes. Top-down files
// are turned bottom-up, since the merge compares stored rows.
Frame ReadBmp24(const std::string& path) {
  std::vector<uint8_t> f = ReadFile(path);
  auto bad = [&](const std::string& why) { return Failure(path + ": " + why); };
  if (f.size() < kFileHeader + kInfoHeader || f[0] != 'B' || f[1] != 'M') throw bad("not a BMP file");
  const uint8_t* h = f.data() + kFileHeader;
  uint32_t headerSize = U32(h);
  if (headerSize < kInfoHeader || kFileHeader + headerSize > f.size())
    throw bad("unsupported BMP header (" + std::to_string(headerSize) + " bytes)");
  int32_t width = I32(h + 4), height = I32(h + 8);
  uint16_t bits = U16(h + 14);
  uint32_t compression = U32(h + 16);
  if (bits != 24) throw bad(std::to_string(bits) + "-bit BMP; motion takes 24-bit BMP files");
  if (compression != 0) throw bad("compressed BMP; motion takes uncompressed 24-bit BMP files");
  if (width <= 0 || height == 0 || height == INT32_MIN) throw bad("no pixels");
  int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  int64_t stride = RowBytes(width, 24);
  if (stride * rows > kMaxPixelBytes) throw bad("picture too large");
  int64_t pixelBytes = stride * rows;
  uint32_t offBits = U32(f.data() + 10);
  if (offBits < kFileHeader + headerSize || offBits + pixelBytes > static_cast<int64_t>(f.size()))
    throw bad("truncated: the pixel rows end at byte " + std::to_string(offBits + pixelBytes) + ", the file has " +
              std::to_string(f.size()));

  std::vector<uint8_t> dib(kInfoHeader + static_cast<size_t>(pixelBytes));
  std::memcpy(dib.data(), h, kInfoHeader);
  Put32(dib.data(), kInfoHeader);
  Put32(dib.data() + 8, static_cast<uint32_t>(rows));
  Put32(dib.data() + 20, static_cast<uint32_t>(pixelBytes));
  Put32(dib.data() + 32, 0);  // no colour table
  Put32(dib.data() + 36, 0);
  for (int64_t r = 0; r < rows; ++r) {
    int64_t from = height < 0 ? rows - 1 - r : r;
    std::memcpy(dib.data() + kInfoHeader + r * stride, f.data() + offBits + from * stride, static_cast<size_t>(stride));
  }
  return {Block::Copy(dib.data(), dib.size()), width, static_cast<int32_t>(rows)};
}

std::vector<int32_t> ParseInts(const std::string& text, size_t count, const std::string& what) {
  std::vector<int32_t> v;
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    long long x = std::strtoll(p, &end, 10);
    if (end == p || x < INT32_MIN || x > INT32_MAX) break;
    v.push_back(static_cast<int32_t>(x));
    p = end;
    if (*p == ',') ++p;
    else if (*p) break;
  }
  if (v.size() != count || *p)
    throw Failure(what + " \"" + text + "\": expected " + std::to_string(count) + " comma-separated integers");
  return v;
}

// The change map as an 8-bit BMP file: the DIB as the library made it, with
// its own colour table, behind a file header.
void WriteMap(const std::string& path, const Block& map) {
  const uint8_t* d = map.data();
  size_t blockSize = map.size();
  if (d == nullptr || blockSize < kInfoHeader) throw Failure("the change map cannot be read");
  uint32_t colours = U32(d + 32);
  int64_t dibSize = kInfoHeader + 4 * static_cast<int64_t>(colours) +
                    RowBytes(I32(d + 4), U16(d + 14)) * static_cast<int64_t>(I32(d + 8));
  if (colours > 256 || dibSize > static_cast<int64_t>(blockSize)) throw Failure("the change map is malformed");
  std::vector<uint8_t> file(kFileHeader + static_cast<size_t>(dibSize));
  file[0] = 'B';
  file[1] = 'M';
  Put32(file.data() + 2, static_cast<uint32_t>(file.size()));
  Put32(file.data() + 10, static_cast<uint32_t>(kFileHeader + kInfoHeader + 4 * colours));
  std::memcpy(file.data() + kFileHeader, d, static_cast<size_t>(dibSize));
  WriteFile(path, file.data(), file.size());
}

}  // namespace

int RunMotion(const MotionOptions& o) {
  std::vector<int32_t> weights(std::begin(kDefaultWeights), std::end(kDefaultWeights));
  if (!o.weights.empty()) weights = ParseInts(o.weights, 10, "--weights");
  std::vector<std::vector<int32_t>> watch, ignore;
  for (const std::string& r : o.watch) watch.push_back(ParseInts(r, 4, "--watch"));
  for (const std::string& r : o.ignore) ignore.push_back(ParseInts(r, 4, "--ignore"));

  Frame a = ReadBmp24(o.frameA);
  Frame b = ReadBmp24(o.frameB);
  if (a.width != b.width || a.height != b.height)
    throw Failure("the frames differ in size: " + std::to_string(a.width) + " x " + std::to_string(a.height) +
                  " and " + std::to_string(b.width) + " x " + std::to_string(b.height));

  // Without --watch the whole picture is watched.
  MemVar maskHandle = 0;
  zrv2_MD4InitMask(a.width, a.height, watch.empty() ? 1 : 0, &maskHandle);
  Block mask(maskHandle);
  int32_t mw = 0, mh = 0;
  if (mask.handle() == 0 || zrv2_MD4MaskSize(mask.handle(), &mw, &mh) != 0 || mw != a.width || mh != a.height)
    throw Failure("zrv2_MD4InitMask made no usable " + std::to_string(a.width) + " x " + std::to_string(a.height) +
                  " mask");
  for (const auto& r : watch) zrv2_MD4ApplyFrame(mask.handle(), 1, r[0], r[1], r[2], r[3]);
  for (const auto& r : ignore) zrv2_MD4ApplyFrame(mask.handle(), 0, r[0], r[1], r[2], r[3]);

  MD4Record rec;
  std::memset(&rec, 0, sizeof rec);
  rec.FrameA = a.dib.handle();
  rec.FrameB = b.dib.handle();
  rec.Mask = mask.handle();
  rec.Tolerance = o.tolerance;
  rec.StatLimit = o.statLimit;
  rec.StopLimit = o.stopLimit;
  for (int i = 0; i < 10; ++i) rec.Weights[i] = weights[i];

  int r = zrv2_MD4MergeDibs(&rec);
  Block map(rec.ChangeMap);
  if (r != 0 || map.handle() == 0) throw Failure("zrv2_MD4MergeDibs failed (" + std::to_string(r) + ")");
  r = zrv2_MD4MotionIndex(&rec);
  if (r != 0) throw Failure("zrv2_MD4MotionIndex failed (" + std::to_string(r) + ")");

  // Changed pixels, for the reader: the index weighs them, this counts them.
  const uint8_t* m = map.data();
  int64_t stride = RowBytes(a.width, 8);
  const uint8_t* px = m + kInfoHeader + 4 * static_cast<size_t>(U32(m + 32));
  int64_t changed = 0, watched = 0;
  for (int64_t y = 0; y < a.height; ++y)
    for (int64_t x = 0; x < a.width; ++x) {
      uint8_t v = px[y * stride + x];
      watched += v != 0;
      changed += v == 2;
    }

  std::printf("frames   %" PRId32 " x %" PRId32 ", %" PRId64 " pixels watched\n", a.width, a.height, watched);
  std::printf("above    %" PRIu32 "\n", rec.CountAbove);
  std::printf("below    %" PRIu32 "\n", rec.CountBelow);
  std::printf("within   %" PRIu32 "\n", rec.CountWithin);
  std::printf("changed  %" PRId64 " pixels\n", changed);
  std::printf("index    %" PRId32 "\n", rec.Index);
  if (!o.map.empty()) {
    WriteMap(o.map, map);
    std::printf("map      %s\n", o.map.c_str());
  }
  return 0;
}

}  // namespace zt
