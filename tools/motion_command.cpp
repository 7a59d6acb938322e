// motion: two 24-bit BMP frames through the motion exports, the way the host
// runs them for every captured frame.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "common.h"

namespace zt {
namespace {

// Reads 24-bit BMP frames, has the library compare them in pairs and reports the result as text, a
// change map, a marked copy of the second frame or an SVG plot. Frames, mask and map are packed
// DIBs or handles held in Blocks, which free them on every way out. The path is the same for one
// pair and for a sequence: parse the settings, read the frames, check that their sizes agree,
// build the mask for that size, then merge and compute the index. The file writers work from the
// Comparison this leaves.
constexpr size_t kFileHeader = 14;  // BITMAPFILEHEADER in front of the DIB
constexpr size_t kInfoHeader = 40;  // BITMAPINFOHEADER
// 256 MiB of pixel rows. ReadBmp24 lets the file be 1 MiB larger than this, for headers and
// whatever else stands before the rows.
constexpr int64_t kMaxPixelBytes = 256 << 20;

// BMP rows are padded to a multiple of 4 bytes. For a width of 5 at 24 bits, (120 + 31) / 32 * 4
// gives 16 for 15 bytes of pixels. The 64-bit width keeps the product from overflowing.
int64_t RowBytes(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

struct Frame {
  Block dib;  // packed DIB: header, no colour table, bottom-up rows
  int32_t width = 0, height = 0;
};

// A 24-bit BMP file becomes the packed DIB the library takes. Top-down files
// are turned bottom-up, since the merge compares stored rows.
Frame ReadBmp24(const std::string& path) {
  std::vector<uint8_t> f = ReadFile(path, kMaxPixelBytes + (1 << 20));
  auto bad = [&](const std::string& why) { return Failure((path == "-" ? std::string("standard input") : path) + ": " + why); };
  if (f.size() < kFileHeader + kInfoHeader || f[0] != 'B' || f[1] != 'M') throw bad("not a BMP file");
  const uint8_t* h = f.data() + kFileHeader;
  uint32_t headerSize = U32(h);
  // Longer headers that begin with the same 40 bytes are accepted, and only those 40 bytes are
  // used. The older 12-byte header is refused here.
  if (headerSize < kInfoHeader || kFileHeader + headerSize > f.size())
    throw bad("unsupported BMP header (" + std::to_string(headerSize) + " bytes)");
  int32_t width = I32(h + 4), height = I32(h + 8);
  uint16_t bits = U16(h + 14);
  uint32_t compression = U32(h + 16);
  if (bits != 24) throw bad(std::to_string(bits) + "-bit BMP; motion takes 24-bit BMP files");
  if (compression != 0) throw bad("compressed BMP; motion takes uncompressed 24-bit BMP files");
  // A negative height marks a top-down file. INT32_MIN is refused because its positive
  // counterpart, 2147483648, does not fit the int32_t height of a Frame.
  if (width <= 0 || height == 0 || height == INT32_MIN) throw bad("no pixels");
  int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  int64_t stride = RowBytes(width, 24);
  if (stride * rows > kMaxPixelBytes) throw bad("picture too large");
  int64_t pixelBytes = stride * rows;
  uint32_t offBits = U32(f.data() + 10);
  // The rows may start later than the headers end, but not inside them, and they must end within
  // the file. The copy loop below relies on both.
  if (offBits < kFileHeader + headerSize || offBits + pixelBytes > static_cast<int64_t>(f.size()))
    throw bad("truncated: the pixel rows end at byte " + std::to_string(offBits + pixelBytes) + ", the file has " +
              std::to_string(f.size()));

  std::vector<uint8_t> dib(kInfoHeader + static_cast<size_t>(pixelBytes));
  std::memcpy(dib.data(), h, kInfoHeader);
  // The copied header may describe a longer header, a negative height or a colour table. These
  // fields are rewritten to match what the new block holds: 40 header bytes, a positive row count
  // and rows that follow directly.
  Put32(dib.data(), kInfoHeader);
  Put32(dib.data() + 8, static_cast<uint32_t>(rows));
  Put32(dib.data() + 20, static_cast<uint32_t>(pixelBytes));
  Put32(dib.data() + 32, 0);  // no colour table
  Put32(dib.data() + 36, 0);
  for (int64_t r = 0; r < rows; ++r) {
    // For a top-down file of 3 rows, the stored rows 2, 1, 0 become rows 0, 1, 2.
    int64_t from = height < 0 ? rows - 1 - r : r;
    std::memcpy(dib.data() + kInfoHeader + r * stride, f.data() + offBits + from * stride, static_cast<size_t>(stride));
  }
  return {Block::Copy(dib.data(), dib.size()), width, static_cast<int32_t>(rows)};
}

// Reads exactly count integers separated by commas, or throws UsageError. Each early break leaves
// p on a character that is not the terminator, so the one test after the loop catches bad text, a
// wrong count and values outside 32 bits alike. strtoll limits a huge number to the range of long
// long, which the 32-bit test then rejects.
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
    throw UsageError(what + " \"" + text + "\": expected " + std::to_string(count) + " comma-separated integers");
  return v;
}

// The change map as an 8-bit BMP file: the DIB as the library made it, with
// its own colour table, behind a file header.
void WriteMap(const std::string& path, const Block& map, const std::vector<std::string>& inputs) {
  const uint8_t* d = map.data();
  size_t blockSize = map.size();
  if (d == nullptr || blockSize < kInfoHeader) throw Failure("the change map cannot be read");
  // The table's length is taken from the header's colour count, so the map has to state it
  // explicitly; a count of 0 means that the rows follow the header at once.
  uint32_t colours = U32(d + 32);
  int64_t dibSize = kInfoHeader + 4 * static_cast<int64_t>(colours) +
                    RowBytes(I32(d + 4), U16(d + 14)) * static_cast<int64_t>(I32(d + 8));
  // Both limits are tested before anything is allocated or copied with these sizes, which come
  // from the block's own header.
  if (colours > 256 || dibSize > static_cast<int64_t>(blockSize)) throw Failure("the change map is malformed");
  std::vector<uint8_t> file(kFileHeader + static_cast<size_t>(dibSize));
  file[0] = 'B';
  file[1] = 'M';
  Put32(file.data() + 2, static_cast<uint32_t>(file.size()));
  // The offset of the rows counts from the start of the file: with 256 colours it is 14 + 40 +
  // 1024 = 1078.
  Put32(file.data() + 10, static_cast<uint32_t>(kFileHeader + kInfoHeader + 4 * colours));
  std::memcpy(file.data() + kFileHeader, d, static_cast<size_t>(dibSize));
  WriteFile(path, file.data(), file.size(), inputs);
}


// The options in numeric form: ten weights, and four numbers per rectangle in the order top,
// bottom, left, right. Compare and MakeMask index these lists without checking, since ParseInts
// has fixed their lengths.
struct MotionSettings {
  std::vector<int32_t> weights;
  std::vector<std::vector<int32_t>> watch, ignore;
};

// Both commands call this before they read a frame, so a malformed list is reported without
// loading any picture.
MotionSettings ParseSettings(const MotionOptions& o) {
  MotionSettings s;
  s.weights.assign(std::begin(kDefaultWeights), std::end(kDefaultWeights));
  if (!o.weights.empty()) s.weights = ParseInts(o.weights, 10, "--weights");
  for (const std::string& r : o.watch) s.watch.push_back(ParseInts(r, 4, "--watch"));
  for (const std::string& r : o.ignore) s.ignore.push_back(ParseInts(r, 4, "--ignore"));
  return s;
}

// The mask of the watched area; without --watch the whole picture.
Block MakeMask(const MotionSettings& s, int32_t width, int32_t height) {
  MemVar maskHandle = 0;
  // With rectangles to watch the mask starts all unwatched and they switch areas on; without them
  // it starts all watched.
  zrv2_MD4InitMask(width, height, s.watch.empty() ? 1 : 0, &maskHandle);
  Block mask(maskHandle);
  int32_t mw = 0, mh = 0;
  // A missing handle ends the test before the size is asked for. The size must match the frames,
  // because the same mask is later handed over together with them.
  if (mask.handle() == 0 || zrv2_MD4MaskSize(mask.handle(), &mw, &mh) != 0 || mw != width || mh != height)
    throw Failure("zrv2_MD4InitMask made no usable " + std::to_string(width) + " x " + std::to_string(height) +
                  " mask");
  // The order decides overlaps: the ignored rectangles come last, so a pixel inside both kinds
  // ends up not watched.
  for (const auto& r : s.watch) zrv2_MD4ApplyFrame(mask.handle(), 1, r[0], r[1], r[2], r[3]);
  for (const auto& r : s.ignore) zrv2_MD4ApplyFrame(mask.handle(), 0, r[0], r[1], r[2], r[3]);
  return mask;
}

// The result of one pair. pixels points into the block that map owns, so it must not be used after
// the Comparison is gone.
struct Comparison {
  MD4Record rec;
  Block map;
  int64_t changed = 0, watched = 0;
  const uint8_t* pixels = nullptr;  // the map's rows, bottom-up
};

void CheckSameSize(const Frame& a, const Frame& b, const std::string& nameB) {
  if (a.width != b.width || a.height != b.height)
    throw Failure("the frames differ in size: " + std::to_string(a.width) + " x " + std::to_string(a.height) +
                  " and " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                  (nameB.empty() ? "" : " (" + nameB + ")"));
}

// One pair through the two exports, the way the host runs every frame.
Comparison Compare(const Frame& a, const Frame& b, const Block& mask, const MotionOptions& o, const MotionSettings& s) {
  Comparison c;
  // Zeroing the record means that ChangeMap is 0 unless the merge sets it, which the test after
  // the call depends on.
  std::memset(&c.rec, 0, sizeof c.rec);
  c.rec.FrameA = a.dib.handle();
  c.rec.FrameB = b.dib.handle();
  c.rec.Mask = mask.handle();
  c.rec.Tolerance = o.tolerance;
  c.rec.StatLimit = o.statLimit;
  c.rec.StopLimit = o.stopLimit;
  for (int i = 0; i < 10; ++i) c.rec.Weights[i] = s.weights[i];
  int r = zrv2_MD4MergeDibs(&c.rec);
  // The map gets its owner before the result is looked at, so it is freed even when the next line
  // throws. The record keeps the bare handle for the index call but does not own it.
  c.map = Block(c.rec.ChangeMap);
  if (r != 0 || c.map.handle() == 0) throw Failure("zrv2_MD4MergeDibs failed (" + std::to_string(r) + ")");
  // The index call works on the record as the merge left it, so the two calls cannot change
  // places.
  r = zrv2_MD4MotionIndex(&c.rec);
  if (r != 0) throw Failure("zrv2_MD4MotionIndex failed (" + std::to_string(r) + ")");
  // Changed pixels, for the reader: the index weighs them, this counts them.
  const uint8_t* m = c.map.data();
  int64_t stride = RowBytes(a.width, 8);
  c.pixels = m + kInfoHeader + 4 * static_cast<size_t>(U32(m + 32));
  for (int64_t y = 0; y < a.height; ++y)
    for (int64_t x = 0; x < a.width; ++x) {
      // A map value of 0 is not watched, 2 is changed, and a changed pixel counts as watched too:
      // the values 0, 1, 2, 2 give 3 watched and 2 changed.
      uint8_t v = c.pixels[y * stride + x];
      c.watched += v != 0;
      c.changed += v == 2;
    }
  return c;
}

// Frame B as a 24-bit BMP: changed pixels red, the edge of the watched area
// yellow, everything else as it was.
void WriteOverlay(const std::string& path, const Frame& b, const Comparison& c, const std::vector<std::string>& inputs) {
  const int64_t w = b.width, h = b.height, stride = RowBytes(w, 24), mapStride = RowBytes(w, 8);
  std::vector<uint8_t> file(kFileHeader + kInfoHeader + static_cast<size_t>(stride * h));
  file[0] = 'B';
  file[1] = 'M';
  Put32(file.data() + 2, static_cast<uint32_t>(file.size()));
  Put32(file.data() + 10, static_cast<uint32_t>(kFileHeader + kInfoHeader));
  // The frame's DIB is a 40-byte header followed directly by the rows, just as ReadBmp24 built it,
  // so it fills the rest of the file exactly.
  std::memcpy(file.data() + kFileHeader, b.dib.data(), file.size() - kFileHeader);
  uint8_t* rows = file.data() + kFileHeader + kInfoHeader;
  // Positions outside the picture count as not watched, so watched pixels on the picture's border
  // belong to the edge. The map and the frame both store rows bottom-up, and one y serves both.
  auto watched = [&](int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && c.pixels[y * mapStride + x] != 0;
  };
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* px = rows + y * stride + 3 * x;
      uint8_t v = c.pixels[y * mapStride + x];
      // Red wins over yellow where a changed pixel also lies on the edge. The bytes of a pixel are
      // in the order blue, green, red.
      if (v == 2) {
        px[0] = 0, px[1] = 0, px[2] = 255;
      } else if (v != 0 && !(watched(x - 1, y) && watched(x + 1, y) && watched(x, y - 1) && watched(x, y + 1))) {
        px[0] = 0, px[1] = 255, px[2] = 255;
      }
    }
  WriteFile(path, file.data(), file.size(), inputs);
}

// A coordinate with two decimals, so 425 becomes "425.00".
std::string Svg(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.2f", v);
  return t;
}

}  // namespace

// The checks that need no picture come first, and nothing is printed or written until the
// comparison has succeeded.
int RunMotion(const MotionOptions& o) {
  MotionSettings s = ParseSettings(o);
  if (o.frameA == "-" && o.frameB == "-") throw UsageError("standard input (-) can be read only once");
  Frame a = ReadBmp24(o.frameA);
  Frame b = ReadBmp24(o.frameB);
  CheckSameSize(a, b, "");
  Block mask = MakeMask(s, a.width, a.height);
  Comparison c = Compare(a, b, mask, o, s);

  std::printf("frames   %" PRId32 " x %" PRId32 ", %" PRId64 " pixels watched\n", a.width, a.height, c.watched);
  std::printf("above    %" PRIu32 "\n", c.rec.CountAbove);
  std::printf("below    %" PRIu32 "\n", c.rec.CountBelow);
  std::printf("within   %" PRIu32 "\n", c.rec.CountWithin);
  std::printf("changed  %" PRId64 " pixels\n", c.changed);
  std::printf("index    %" PRId32 "\n", c.rec.Index);
  // The frames are passed along with each output so that writing a map or overlay over one of them
  // is refused.
  const std::vector<std::string> inputs{o.frameA, o.frameB};
  if (!o.map.empty()) {
    WriteMap(o.map, c.map, inputs);
    std::printf("map      %s\n", o.map.c_str());
  }
  if (!o.overlay.empty()) {
    WriteOverlay(o.overlay, b, c, inputs);
    std::printf("overlay  %s\n", o.overlay.c_str());
  }
  return 0;
}

// Compares each frame with the one before it, so n frames give n - 1 lines. Only two frames are in
// memory at a time; for the plot just the index of each pair is kept.
int RunMotionScan(const ScanOptions& o) {
  std::vector<std::string> frames;
  for (const std::string& f : o.frames) {
    std::vector<std::string> inside;
    // A folder stands for its .bmp files in byte order of their names, so frame10.bmp comes before
    // frame2.bmp. Anything that is not a folder is taken as a file name and fails later if it
    // cannot be read.
    if (f != "-" && os::ListFolder(f, ".bmp", &inside)) {
      frames.insert(frames.end(), inside.begin(), inside.end());
    } else {
      frames.push_back(f);
    }
  }
  if (std::count(frames.begin(), frames.end(), "-") > 1) throw UsageError("standard input (-) can be read only once");
  // Counted after folders are expanded, so a single folder with two pictures is enough.
  if (frames.size() < 2) throw UsageError("motion-scan compares pairs: give at least two frames");
  MotionSettings s = ParseSettings(o.motion);

  struct Row {
    int32_t index;
  };
  std::vector<Row> rows;
  Frame previous = ReadBmp24(frames[0]);
  // One mask serves the whole sequence, because CheckSameSize holds every later frame to the size
  // of its predecessor and thereby to that of the first.
  Block mask = MakeMask(s, previous.width, previous.height);
  std::printf("%5s %10s %10s %10s %10s %12s  %s\n", "pair", "above", "below", "within", "changed", "index", "frames");
  for (size_t i = 1; i < frames.size(); ++i) {
    Frame current = ReadBmp24(frames[i]);
    CheckSameSize(previous, current, frames[i]);
    Comparison c = Compare(previous, current, mask, o.motion, s);
    std::printf("%5zu %10" PRIu32 " %10" PRIu32 " %10" PRIu32 " %10" PRId64 " %12" PRId32 "  %s %s\n", i,
                c.rec.CountAbove, c.rec.CountBelow, c.rec.CountWithin, c.changed, c.rec.Index, frames[i - 1].c_str(),
                frames[i].c_str());
    rows.push_back({c.rec.Index});
    previous = std::move(current);
  }
  if (o.plot.empty()) return 0;

  // The index of each pair over the sequence, and the stop limit as a line
  // when it is set (the default never stops the scan).
  const double width = 800, height = 300, left = 70, right = 20, top = 20, bottom = 40;
  const bool limit = o.motion.stopLimit != kDefaultStopLimit;
  // The scale covers the stop limit as well as the highest index, so the dashed line stays inside
  // the plot.
  double most = limit ? o.motion.stopLimit : 0;
  for (const Row& r : rows) most = std::max<double>(most, r.index);
  // Without movement the maximum is 0, and yAt would divide by zero.
  if (most <= 0) most = 1;
  const double plotW = width - left - right, plotH = height - top - bottom;
  // The plot area is 710 wide, so three pairs stand at 70, 425 and 780. A single pair goes to the
  // middle, where the division by rows.size() - 1 would fail.
  auto xAt = [&](size_t k) { return left + (rows.size() > 1 ? plotW * k / (rows.size() - 1) : plotW / 2); };
  // SVG counts y downward, hence the subtraction. The 5 percent of headroom puts the maximum at
  // about 31.43 instead of on the top edge at 20.
  auto yAt = [&](double v) { return top + plotH - plotH * v / (most * 1.05); };
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    Svg(width) + "\" height=\"" + Svg(height) + "\" viewBox=\"0 0 " + Svg(width) + " " +
                    Svg(height) + "\">\n";
  svg += "<title>motion index per pair of frames</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + Svg(width) + "\" height=\"" + Svg(height) + "\" fill=\"white\"/>\n";
  svg += "<line class=\"axis\" x1=\"" + Svg(left) + "\" y1=\"" + Svg(top + plotH) + "\" x2=\"" + Svg(left + plotW) +
         "\" y2=\"" + Svg(top + plotH) + "\" stroke=\"black\"/>\n";
  svg += "<line class=\"axis\" x1=\"" + Svg(left) + "\" y1=\"" + Svg(top) + "\" x2=\"" + Svg(left) + "\" y2=\"" +
         Svg(top + plotH) + "\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + Svg(left - 5) + "\" y=\"" + Svg(yAt(most)) + "\" text-anchor=\"end\" font-size=\"11\">" +
         std::to_string(static_cast<int64_t>(most)) + "</text>\n";
  svg += "<text x=\"" + Svg(left - 5) + "\" y=\"" + Svg(top + plotH) + "\" text-anchor=\"end\" font-size=\"11\">0</text>\n";
  svg += "<text x=\"" + Svg(left + plotW / 2) + "\" y=\"" + Svg(height - 8) +
         "\" text-anchor=\"middle\" font-size=\"12\">pair of frames (1 to " + std::to_string(rows.size()) +
         "); motion index upward</text>\n";
  if (limit)
    svg += "<line class=\"stop-limit\" data-value=\"" + std::to_string(o.motion.stopLimit) + "\" x1=\"" + Svg(left) +
           "\" y1=\"" + Svg(yAt(o.motion.stopLimit)) + "\" x2=\"" + Svg(left + plotW) + "\" y2=\"" +
           Svg(yAt(o.motion.stopLimit)) + "\" stroke=\"red\" stroke-dasharray=\"6 4\"/>\n";
  std::string points;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k) points += ' ';
    points += Svg(xAt(k));
    points += ',';
    points += Svg(yAt(rows[k].index));
  }
  svg += "<polyline fill=\"none\" stroke=\"steelblue\" points=\"" + points + "\"/>\n";
  // Each dot also carries its pair number and exact index as data attributes, since the
  // coordinates are rounded.
  for (size_t k = 0; k < rows.size(); ++k)
    svg += "<circle class=\"pair\" data-pair=\"" + std::to_string(k + 1) + "\" data-index=\"" +
           std::to_string(rows[k].index) + "\" cx=\"" + Svg(xAt(k)) + "\" cy=\"" + Svg(yAt(rows[k].index)) +
           "\" r=\"3\" fill=\"steelblue\"/>\n";
  svg += "</svg>\n";
  // The expanded list is passed as inputs, so a frame found through a folder is also protected
  // from being overwritten by the plot.
  WriteFile(o.plot, svg.data(), svg.size(), frames);
  if (!g.quiet) std::printf("plot     %s\n", o.plot.c_str());
  return 0;
}

}  // namespace zt
