// info, pack and unpack: container files through the container exports.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"

namespace zt {
namespace {

constexpr size_t kPrefixSize = 68;
constexpr int kMaxBlockSize = 32767;

// Releases the container when the command ends, however it ends.
struct Silo {
  SiloId id = 0;
  Silo() = default;
  Silo(const Silo&) = delete;
  Silo& operator=(const Silo&) = delete;
  ~Silo() {
    if (id) zrv2_ReleaseSilo(id);
  }
};

struct Descriptor {
  int32_t dataOffset, storedSize, contentSize;
  uint16_t tag;
  int16_t blockSize;  // negative while segment 1 is stored compressed
};

struct Prefix {
  uint16_t version;
  int16_t segCount;
  std::string name;
  uint32_t accessKey;
  int month, day, year, hour, minute, second;
  Descriptor seg[2];
};

Prefix DecodePrefix(const uint8_t* p) {
  Prefix x{};
  x.version = U16(p + 4);
  x.segCount = I16(p + 6);
  x.name.assign(reinterpret_cast<const char*>(p + 12), 8);
  while (!x.name.empty() && x.name.back() == ' ') x.name.pop_back();
  x.accessKey = U32(p + 20);
  x.month = p[28];
  x.day = p[29];
  x.year = U16(p + 30);
  x.hour = p[32];
  x.minute = p[33];
  x.second = p[34];
  for (int s = 0; s < 2; ++s) {
    const uint8_t* d = p + 36 + 16 * s;
    x.seg[s] = {I32(d), I32(d + 4), I32(d + 8), U16(d + 12), I16(d + 14)};
  }
  return x;
}

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  return out;
}

void Line(const char* label, const std::string& value) { std::printf("  %-12s %s\n", label, value.c_str()); }

// What the block table of one segment says. The table is read from the
// file's bytes: its layout is the container file format, and the library
// offers no export that counts coded blocks.
struct TableSummary {
  int64_t blocks = 0;
  int64_t coded = 0;
  std::string problem;  // empty when the table is sound
};

TableSummary ReadTable(const std::vector<uint8_t>& file, int64_t segOffset, const Descriptor& d, int s) {
  TableSummary t;
  int64_t b = d.blockSize < 0 ? -static_cast<int64_t>(d.blockSize) : d.blockSize;
  if (b == 0) {
    t.problem = "block size 0";
    return t;
  }
  if (d.contentSize < 0 || d.storedSize < 0) {
    t.problem = "negative size";
    return t;
  }
  t.blocks = (d.contentSize + b - 1) / b;
  int64_t tableBytes = 4 * t.blocks + 4;
  if (d.storedSize == 0 && d.contentSize == 0) return t;
  if (tableBytes > d.storedSize) {
    t.problem = "stored size too small for its block table";
    return t;
  }
  if (segOffset + d.storedSize > static_cast<int64_t>(file.size())) {
    t.problem = "stored bytes reach past the end of the file";
    return t;
  }
  int64_t blockBytes = d.storedSize - tableBytes;
  const uint8_t* table = file.data() + segOffset + blockBytes;
  int64_t previous = 0;
  for (int64_t i = 0; i < t.blocks; ++i) {
    int32_t e = I32(table + 4 * i);
    int64_t m = e < 0 ? -static_cast<int64_t>(e) : e;
    if ((i == 0 && m != 1) || m < previous || m - 1 >= blockBytes) {
      t.problem = "block table damaged at entry " + std::to_string(i);
      return t;
    }
    previous = m;
    if (e > 0) ++t.coded;
  }
  int32_t last = I32(table + 4 * t.blocks);
  if (s == 1 && d.blockSize < 0 && last != blockBytes + 1) t.problem = "block table damaged at its last entry";
  return t;
}

std::string KeyHint(int status, const KeySource& key) {
  if (status == ST_ACCESS_DENIED && key.env.empty() && key.file.empty())
    return "; the container is guarded: give its key with --key-env or --key-file";
  return "";
}

// Prints one file's report; returns false when it is missing, damaged or
// not a container.
bool InfoOne(const std::string& path, const KeySource& keySource, int32_t key) {
  std::printf("%s\n", path.c_str());
  std::vector<uint8_t> file;
  try {
    file = ReadFile(path);
  } catch (const Failure& f) {
    Line("damaged", f.what());
    return false;
  }
  if (file.empty()) {
    Line("damaged", "empty file: it holds no container");
    return false;
  }
  std::vector<std::string> problems;

  // The library's own judgement of the file, and the key state, which only a
  // loaded container can tell.
  Silo silo;
  int loadStatus = zrv2_LoadSiloFile(&silo.id, 0, path.c_str(), 0);
  if (loadStatus != ST_OK) problems.push_back("the library refuses to load it: " + StatusText(loadStatus));
  std::string keyState = "unknown (the file does not load)";
  if (silo.id) {
    uint8_t plain[kPrefixSize];
    int ks = zrv2_GetSiloPfx(silo.id, key, plain);
    if (ks == ST_OK)
      keyState = U32(plain + 20) == 0 ? "none" : "guarded (the key given fits)";
    else if (ks == ST_ACCESS_DENIED)
      keyState = (keySource.env.empty() && keySource.file.empty()) ? "guarded (no key given)"
                                                                   : "guarded (the key given is refused)";
    else
      keyState = "unknown: " + StatusText(ks);
  }

  // The prefix, decoded from a copy of the file without asking for a key.
  uint8_t raw[kPrefixSize];
  Block copy = Block::Copy(file.data(), file.size());
  int ps = zrv2_GetHSLOPfx(copy.handle(), 0, raw);
  if (ps != ST_OK) {
    problems.push_back("no container prefix: " + StatusText(ps));
    for (const std::string& p : problems) Line("damaged", p);
    return false;
  }
  Prefix x = DecodePrefix(raw);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d UTC", x.year, x.month, x.day, x.hour, x.minute,
                x.second);
  Line("name", Printable(x.name));
  Line("version", std::to_string(x.version));
  Line("segments", std::to_string(x.segCount));
  Line("stamp", stamp);
  Line("access key", keyState);

  if (x.version != 1) problems.push_back("format version " + std::to_string(x.version) + ", expected 1");
  int segs = x.segCount;
  if (segs < 1 || segs > 2) {
    problems.push_back("segment count " + std::to_string(segs) + ", expected 1 or 2");
    segs = segs < 1 ? 0 : 2;
  }
  int64_t imageSize = kPrefixSize + 4;
  for (int s = 0; s < segs; ++s) imageSize += x.seg[s].storedSize;
  Line("file size", std::to_string(file.size()) + " bytes (image " + std::to_string(imageSize) + " bytes)");
  if (imageSize > static_cast<int64_t>(file.size()))
    problems.push_back("truncated: the prefix describes " + std::to_string(imageSize) + " bytes, the file has " +
                       std::to_string(file.size()));

  int64_t offset = kPrefixSize;
  for (int s = 0; s < segs; ++s) {
    const Descriptor& d = x.seg[s];
    TableSummary t = ReadTable(file, offset, d, s);
    bool compressed = s == 1 && d.blockSize < 0;
    char ratio[32] = "";
    if (d.contentSize > 0) std::snprintf(ratio, sizeof ratio, " (ratio %.1f%%)", 100.0 * d.storedSize / d.contentSize);
    std::string coded = t.problem.empty() ? std::to_string(t.coded) : "?";
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s, content %" PRId32 " bytes, stored %" PRId32 " bytes%s, block size %d, blocks %" PRId64
                  ", coded %s",
                  compressed ? "compressed" : "plain", d.contentSize, d.storedSize, ratio,
                  d.blockSize < 0 ? -d.blockSize : d.blockSize, t.blocks, coded.c_str());
    std::string label = "segment " + std::to_string(s);
    Line(label.c_str(), text);
    if (!t.problem.empty()) problems.push_back("segment " + std::to_string(s) + ": " + t.problem);
    offset += d.storedSize < 0 ? 0 : d.storedSize;
  }
  for (const std::string& p : problems) Line("damaged", p);
  return problems.empty();
}

}  // namespace

int RunInfo(const InfoOptions& o) {
  int32_t key = LoadKey(o.key);
  int bad = 0;
  for (size_t i = 0; i < o.files.size(); ++i) {
    if (i) std::printf("\n");
    if (!InfoOne(o.files[i], o.key, key)) ++bad;
  }
  std::fflush(stdout);
  if (bad)
    throw Failure(std::to_string(bad) + " of " + std::to_string(o.files.size()) +
                  " files missing, damaged or not containers");
  return 0;
}

int RunPack(const PackOptions& o) {
  int32_t key = LoadKey(o.key);
  if ((!o.key.env.empty() || !o.key.file.empty()) && key == 0)
    throw Failure("the access key is 0, which leaves a container open; choose another");
  std::vector<uint8_t> data = ReadFile(o.data);
  std::vector<uint8_t> seg0;
  if (!o.segment0.empty()) seg0 = ReadFile(o.segment0);
  if (data.size() > INT32_MAX || seg0.size() > INT32_MAX) throw Failure("a segment holds at most 2 GiB - 1 bytes");
  static const uint8_t kNothing = 0;  // an address for empty content

  Silo silo;
  Check(zrv2_CreateSilo(o.name.c_str(), key, 0, 2, &silo.id), "creating container \"" + o.name + "\"");
  if (o.blockSize)
    Check(zrv2_SetSegParms(silo.id, key, 1, 0, static_cast<int16_t>(o.blockSize)), "setting the block size");
  if (!seg0.empty())
    Check(zrv2_ReplaceData(silo.id, key, seg0.data(), static_cast<int32_t>(seg0.size()), 0, 0), "storing segment 0");
  Check(zrv2_ReplaceData(silo.id, key, data.empty() ? &kNothing : data.data(), static_cast<int32_t>(data.size()), 1,
                         o.compress ? 1 : 0),
        "storing segment 1");
  Check(zrv2_SaveSiloFile(silo.id, key, o.output.c_str()), "saving " + o.output);

  uint8_t d[16];
  Check(zrv2_VBGetSegInfo(silo.id, key, 1, d), "reading segment 1's descriptor");
  int32_t size = 0;
  Check(zrv2_SiloPtrAndSize(silo.id, key, nullptr, &size), "reading the image size");
  std::printf("%s: segment 0 %zu bytes, segment 1 %zu bytes %s (stored %" PRId32 "), file %" PRId32 " bytes%s\n",
              o.output.c_str(), seg0.size(), data.size(), I16(d + 14) < 0 ? "compressed" : "plain", I32(d + 4), size,
              key ? ", guarded by a key" : "");
  return 0;
}

int RunUnpack(const UnpackOptions& o) {
  int32_t key = LoadKey(o.key);
  if (!FileExists(o.file)) throw Failure("no such file: " + o.file);
  int16_t seg = static_cast<int16_t>(o.segment);
  Silo silo;
  // Always the whole file: a load of only the prefix and segment 0 reads
  // 16 bytes per segment beyond them and refuses small valid files.
  Check(zrv2_LoadSiloFile(&silo.id, 0, o.file.c_str(), 0), "loading " + o.file);
  if (silo.id == 0) throw Failure(o.file + " is empty: it holds no container");
  uint8_t d[16];
  std::string doing = "reading segment " + std::to_string(o.segment) + " of " + o.file;
  int st = zrv2_VBGetSegInfo(silo.id, key, seg, d);
  if (st != ST_OK) throw Failure(doing + ": " + StatusText(st) + KeyHint(st, o.key));
  int32_t size = I32(d + 8);
  if (size < 0) throw Failure(doing + ": damaged: negative content size");
  // The read runs even for empty content: it checks the segment number.
  std::vector<uint8_t> buffer(size ? static_cast<size_t>(size) : 1);
  st = zrv2_ReadData(silo.id, key, seg, 0, size, buffer.data(), 0);
  if (st != ST_OK) throw Failure(doing + ": " + StatusText(st) + KeyHint(st, o.key));
  WriteFile(o.output, buffer.data(), static_cast<size_t>(size));
  return 0;
}

}  // namespace zt
