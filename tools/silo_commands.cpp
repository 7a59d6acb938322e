// info, test, pack and unpack: container files through the container
// exports. Files are read piece by piece (scan.h), so that their size is
// bounded by the platform, not by what fits in memory at once.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common.h"
#include "scan.h"

namespace zt {
namespace {

constexpr int32_t kDefaultBlock = 32000;

std::string Shown(const std::string& path) { return path == "-" ? "standard input" : path; }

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

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  return out;
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Range(int64_t from, int64_t to) {
  return to - from == 1 ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to - 1);
}

std::string Describe(const Finding& f) {
  if (f.segment < 0) return f.what;
  std::string s = "segment " + std::to_string(f.segment);
  if (f.block >= 0) s += " block " + std::to_string(f.block);
  if (f.to > f.from) s += " (content " + Range(f.from, f.to) + ")";
  return s + ": " + f.what;
}

void RefuseTwice(const std::vector<std::string>& inputs) {
  if (std::count(inputs.begin(), inputs.end(), "-") > 1) throw UsageError("standard input (-) can be read only once");
}

void OpenInput(os::Input& in, const std::string& path) {
  std::string why = in.Open(path);
  if (!why.empty()) throw Failure("cannot read " + Shown(path) + ": " + why);
}

void OpenOutput(os::Output& out, const std::string& path, const std::vector<std::string>& inputs) {
  std::string why = out.Open(path, g.force, inputs);
  if (!why.empty()) throw Failure((path == "-" ? "standard output" : path) + ": " + why);
}

void Put(os::Output& out, const void* data, size_t n) {
  std::string why = out.Write(data, n);
  if (!why.empty()) throw Failure("cannot write " + (out.name() == "-" ? "standard output" : out.name()) + ": " + why);
}

void Finish(os::Output& out) {
  std::string why = out.Commit();
  if (!why.empty()) throw Failure("cannot write " + (out.name() == "-" ? "standard output" : out.name()) + ": " + why);
}

// ---- info ---------------------------------------------------------------------------

struct Report {
  std::string path, error;  // error: why the file is no container at all
  Prefix prefix;
  std::string keyState;
  int64_t fileSize = 0, imageSize = 0, blocks[2] = {0, 0}, coded = -1;
  std::vector<Finding> findings;
};

Report Inspect(const std::string& path, const KeySource& keySource, int32_t key) {
  Report r;
  r.path = path;
  os::Input in;
  r.error = in.Open(path);
  if (!r.error.empty()) {
    r.error = "cannot read " + Shown(path) + ": " + r.error;
    return r;
  }
  Container c;
  if (!c.Open(in, &r.error)) return r;
  r.prefix = c.prefix();
  r.keyState = c.KeyState(key, keySource.given());
  r.fileSize = c.fileSize();
  r.imageSize = c.imageSize();
  r.blocks[0] = c.blockCount(0);
  r.blocks[1] = c.blockCount(1);
  r.coded = c.codedBlocks();
  r.findings = c.findings();
  return r;
}

std::string Stamp(const Prefix& x) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d UTC", x.year, x.month, x.day, x.hour, x.minute,
                x.second);
  return stamp;
}

void Line(const char* label, const std::string& value) { std::printf("  %-12s %s\n", label, value.c_str()); }

void PrintFull(const Report& r) {
  std::printf("%s\n", r.path.c_str());
  if (!r.error.empty()) {
    Line("damaged", r.error);
    return;
  }
  const Prefix& x = r.prefix;
  Line("name", Printable(x.name));
  Line("version", std::to_string(x.version));
  Line("segments", std::to_string(x.segCount));
  Line("stamp", Stamp(x));
  Line("access key", r.keyState);
  Line("file size", std::to_string(r.fileSize) + " bytes (image " + std::to_string(r.imageSize) + " bytes)");
  for (int s = 0; s < std::clamp<int>(x.segCount, 0, 2); ++s) {
    const Descriptor& d = x.seg[s];
    char ratio[32] = "";
    if (d.contentSize > 0) std::snprintf(ratio, sizeof ratio, " (ratio %.1f%%)", 100.0 * d.storedSize / d.contentSize);
    std::string coded = s == 0 ? "0" : r.coded >= 0 ? std::to_string(r.coded) : "?";
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s, content %" PRId32 " bytes, stored %" PRId32 " bytes%s, block size %d, blocks %" PRId64
                  ", coded %s",
                  s == 1 && d.blockSize < 0 ? "compressed" : "plain", d.contentSize, d.storedSize, ratio,
                  d.blockSize < 0 ? -d.blockSize : d.blockSize, r.blocks[s], coded.c_str());
    Line(s == 0 ? "segment 0" : "segment 1", text);
  }
  for (const Finding& f : r.findings) Line("damaged", Describe(f));
}

void PrintBrief(const Report& r) {
  if (!r.error.empty()) {
    std::printf("%-8s %3s %12s %12s %7s %7s %7s %-9s %-8s %s\n", "-", "-", "-", "-", "-", "-", "-", "-", "damaged",
                r.path.c_str());
    return;
  }
  const Descriptor& d = r.prefix.seg[1];
  bool two = r.prefix.segCount == 2;
  char ratio[16] = "-";
  if (two && d.contentSize > 0) std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * d.storedSize / d.contentSize);
  std::string key = r.keyState.rfind("none", 0) == 0 ? "open" : r.keyState.rfind("guarded", 0) == 0 ? "guarded" : "?";
  std::printf("%-8s %3d %12" PRId32 " %12" PRId32 " %7s %7" PRId64 " %7s %-9s %-8s %s\n",
              Printable(r.prefix.name).c_str(), r.prefix.segCount, two ? d.contentSize : 0, two ? d.storedSize : 0,
              ratio, r.blocks[1], r.coded >= 0 ? std::to_string(r.coded).c_str() : "?", key.c_str(),
              r.findings.empty() ? "ok" : "damaged", r.path.c_str());
}

void PrintJson(const Report& r, bool last) {
  std::printf("  {\"file\": %s", Json(r.path).c_str());
  if (!r.error.empty()) {
    std::printf(", \"ok\": false, \"error\": %s}%s\n", Json(r.error).c_str(), last ? "" : ",");
    return;
  }
  const Prefix& x = r.prefix;
  std::printf(", \"ok\": %s, \"name\": %s, \"version\": %u, \"segments\": %d, \"stamp\": %s, \"access_key\": %s",
              r.findings.empty() ? "true" : "false", Json(x.name).c_str(), x.version, x.segCount,
              Json(Stamp(x)).c_str(), Json(r.keyState).c_str());
  std::printf(", \"file_size\": %" PRId64 ", \"image_size\": %" PRId64 ", \"segment\": [", r.fileSize, r.imageSize);
  for (int s = 0; s < std::clamp<int>(x.segCount, 0, 2); ++s) {
    const Descriptor& d = x.seg[s];
    std::printf("%s{\"compressed\": %s, \"content\": %" PRId32 ", \"stored\": %" PRId32 ", \"block_size\": %d, "
                "\"blocks\": %" PRId64 ", \"coded\": %" PRId64 ", \"tag\": %u}",
                s ? ", " : "", s == 1 && d.blockSize < 0 ? "true" : "false", d.contentSize, d.storedSize,
                d.blockSize < 0 ? -d.blockSize : d.blockSize, r.blocks[s], s == 0 ? 0 : r.coded, d.tag);
  }
  std::printf("], \"damage\": [");
  for (size_t i = 0; i < r.findings.size(); ++i) {
    const Finding& f = r.findings[i];
    std::printf("%s{\"segment\": %d, \"block\": %" PRId64 ", \"from\": %" PRId64 ", \"to\": %" PRId64 ", \"what\": %s}",
                i ? ", " : "", f.segment, f.block, f.from, f.to, Json(f.what).c_str());
  }
  std::printf("]}%s\n", last ? "" : ",");
}

void Summarise(int bad, size_t files, const char* what) {
  FlushStdout();
  if (bad) throw Failure(std::to_string(bad) + " of " + std::to_string(files) + " files " + what);
}

}  // namespace

int RunInfo(const InfoOptions& o) {
  RefuseTwice(o.files);
  int32_t key = LoadKey(o.key);
  int bad = 0;
  if (o.brief)
    std::printf("%-8s %3s %12s %12s %7s %7s %7s %-9s %-8s %s\n", "NAME", "SEG", "CONTENT", "STORED", "RATIO", "BLOCKS",
                "CODED", "KEY", "STATE", "FILE");
  if (o.json) std::printf("[\n");
  for (size_t i = 0; i < o.files.size(); ++i) {
    Report r = Inspect(o.files[i], o.key, key);
    bool ok = r.error.empty() && r.findings.empty();
    bad += !ok;
    if (o.json) {
      PrintJson(r, i + 1 == o.files.size());
    } else if (o.brief) {
      PrintBrief(r);
    } else {
      if (i) std::printf("\n");
      PrintFull(r);
    }
  }
  if (o.json) std::printf("]\n");
  Summarise(bad, o.files.size(), "missing, damaged or not containers");
  return 0;
}

int RunTest(const InfoOptions& o) {
  RefuseTwice(o.files);
  int bad = 0;
  for (const std::string& path : o.files) {
    os::Input in;
    std::string why = in.Open(path);
    Container c;
    if (why.empty() && !c.Open(in, &why) && why.empty()) why = "cannot be read";
    if (!why.empty()) {
      std::printf("%s: %s\n", path.c_str(), why.rfind("cannot", 0) == 0 ? why.c_str() : ("damaged: " + why).c_str());
      ++bad;
      continue;
    }
    int64_t decoded = 0, plain = 0;
    Progress progress("testing " + Shown(path), c.prefix().seg[1].contentSize);
    bool read = c.Walk(
        [&](const BlockResult& b) {
          decoded += b.state == BlockState::Decoded;
          plain += b.state == BlockState::Plain;
          progress.Update(b.contentStart + b.plainLength);
        },
        &why);
    if (!read) {
      std::printf("%s: %s\n", path.c_str(), why.c_str());
      ++bad;
      continue;
    }
    std::vector<uint8_t> seg0;
    std::string seg0Why;
    c.ReadSegment0(&seg0, &seg0Why);
    const std::vector<Finding>& f = c.findings();
    if (f.empty()) {
      if (!g.quiet)
        std::printf("%s: ok (segment 1: %" PRId64 " blocks, %" PRId64 " coded and decoded, %" PRId64
                    " plain, whose bytes cannot be checked)\n",
                    path.c_str(), c.blockCount(1), decoded, plain);
      continue;
    }
    ++bad;
    std::printf("%s: damaged\n", path.c_str());
    for (const Finding& x : f) std::printf("  %s\n", Describe(x).c_str());
  }
  Summarise(bad, o.files.size(), "damaged, missing or not containers");
  return 0;
}

int RunPack(const PackOptions& o) {
  RefuseTwice({o.data, o.segment0});
  int32_t key = LoadKey(o.key);
  if (o.key.given() && key == 0) throw Failure("the access key is 0, which leaves a container open; choose another");
  if (o.output == "-" && os::StdoutIsTerminal() && !g.force)
    throw Failure("will not write a container to a terminal; redirect standard output, or give -f");

  os::Input data, seg0In;
  OpenInput(data, o.data);
  int64_t seg0Size = 0;
  if (!o.segment0.empty()) {
    OpenInput(seg0In, o.segment0);
    seg0Size = seg0In.size();
  }
  // The limits are the image's: 2^31 - 1 bytes with both segments' tables.
  const int32_t b = o.blockSize ? o.blockSize : kDefaultBlock;
  const int64_t seg0Limit = MaxContent(kDefaultBlock, 0);
  if (seg0Size > seg0Limit)
    throw Failure(Shown(o.segment0) + " holds " + Bytes(seg0Size) + "; segment 0 holds at most " +
                  std::to_string(seg0Limit) + " bytes");
  const int64_t seg0Stored = seg0Size ? seg0Size + 4 * ((seg0Size + kDefaultBlock - 1) / kDefaultBlock) + 4 : 0;
  const int64_t limit = MaxContent(b, seg0Stored);
  if (data.size() > limit)
    throw Failure(Shown(o.data) + " holds " + Bytes(data.size()) + "; a container holds at most " +
                  std::to_string(limit) + " bytes of content with block size " + std::to_string(b) +
                  (seg0Size ? " beside this segment 0" : ""));

  std::vector<std::string> inputs{o.data};
  if (!o.segment0.empty()) inputs.push_back(o.segment0);
  os::Output out;
  OpenOutput(out, o.output, inputs);

  const size_t size = static_cast<size_t>(data.size());
  std::vector<uint8_t> seg0(static_cast<size_t>(seg0Size));
  std::string why;
  if (seg0Size && seg0In.ReadAt(0, seg0.data(), seg0.size(), &why) != seg0Size)
    throw Failure("cannot read " + Shown(o.segment0) + ": " + (why.empty() ? "it became shorter while read" : why));
  Silo silo;
  Check(zrv2_CreateSilo(o.name.c_str(), key, 0, 2, &silo.id), "creating container \"" + o.name + "\"");
  if (o.blockSize)
    Check(zrv2_SetSegParms(silo.id, key, 1, 0, static_cast<int16_t>(o.blockSize)), "setting the block size");
  if (!seg0.empty())
    Check(zrv2_ReplaceData(silo.id, key, seg0.data(), static_cast<int32_t>(seg0.size()), 0, 0), "storing segment 0");
  auto noRoom = [&](const std::string& what) {
    return Failure("out of memory: " + what + ", " + Bytes(data.size()) + ", does not fit this process's memory");
  };
  auto readInto = [&](auto&& take) {
    Progress progress("reading " + Shown(o.data), data.size());
    std::string why;
    std::vector<uint8_t> chunk(std::min<size_t>(size, 8u << 20));
    for (size_t done = 0; done < size;) {
      size_t n = std::min<size_t>(size - done, chunk.size());
      uint8_t* to = take(done, chunk.data());
      if (data.ReadAt(static_cast<int64_t>(done), to, n, &why) != static_cast<int64_t>(n))
        throw Failure("cannot read " + Shown(o.data) + ": " + (why.empty() ? "it became shorter while read" : why));
      take.done(to, done, n);
      done += n;
      progress.Update(static_cast<int64_t>(done));
    }
  };
  if (!o.compress && size > 0) {
    // Plain content goes straight into the container's image, a piece at a
    // time: the image is the only large block, so the most content fits.
    int st = zrv2_SetDataSize(silo.id, key, 1, static_cast<int32_t>(size));
    if (st == ST_NO_MEMORY) throw noRoom("the container for the content");
    Check(st, "sizing segment 1");
    struct {
      SiloId id;
      int32_t key;
      uint8_t* operator()(size_t, uint8_t* chunk) const { return chunk; }
      void done(uint8_t* chunk, size_t at, size_t n) const {
        Check(zrv2_WriteData(id, key, 1, chunk, 0, static_cast<int32_t>(n), static_cast<int32_t>(at)),
              "storing segment 1");
      }
    } into{silo.id, key};
    readInto(into);
  } else {
    std::unique_ptr<uint8_t, decltype(&std::free)> content(static_cast<uint8_t*>(std::malloc(size ? size : 1)),
                                                           &std::free);
    if (!content) throw noRoom("the content");
    struct {
      uint8_t* base;
      uint8_t* operator()(size_t at, uint8_t*) const { return base + at; }
      void done(uint8_t*, size_t, size_t) const {}
    } into{content.get()};
    readInto(into);
    if (o.compress && size > (32u << 20)) Note("compressing " + Bytes(data.size()) + "...");
    int st = zrv2_ReplaceData(silo.id, key, content.get(), static_cast<int32_t>(size), 1, o.compress ? 1 : 0);
    if (st == ST_NO_MEMORY)
      throw Failure("out of memory: compressing " + Bytes(data.size()) +
                    " needs room for the content and its stored form together, more than this process has");
    Check(st, "storing segment 1");
  }

  uint8_t d[ZRV2_DESC_SIZE];
  Check(zrv2_VBGetSegInfo(silo.id, key, 1, d), "reading segment 1's descriptor");
  uintptr_t address = 0;
  int32_t imageSize = 0;
  Check(zrv2_SiloPtrAndSize(silo.id, key, &address, &imageSize), "reading the image");
  const uint8_t* image = reinterpret_cast<const uint8_t*>(address);
  {
    Progress progress("writing " + (o.output == "-" ? std::string("standard output") : o.output), imageSize);
    for (int64_t done = 0; done < imageSize;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(imageSize - done, 8 << 20));
      Put(out, image + done, n);
      done += static_cast<int64_t>(n);
      progress.Update(done);
    }
  }
  Finish(out);
  Note((o.output == "-" ? std::string("standard output") : o.output) + ": segment 0 " + std::to_string(seg0.size()) +
       " bytes, segment 1 " + std::to_string(size) + " bytes " + (I16(d + ZRV2_DESC_BLOCK_SIZE) < 0 ? "compressed" : "plain") +
       " (stored " + std::to_string(I32(d + ZRV2_DESC_STORED_SIZE)) + "), file " + std::to_string(imageSize) + " bytes" +
       (key ? ", guarded by a key" : ""));
  return 0;
}

namespace {

std::string KeyHint(int status, const KeySource& key) {
  if (status == ST_ACCESS_DENIED && !key.given())
    return "; the container is guarded: give its key with --key-env or --key-file";
  return "";
}

const char* kRescue = "; 'zarvo2tool test' names the damage, 'unpack --salvage' gives back what remains";

// A whole image in a library block, adopted as a container.
void Load(os::Input& in, const Container& c, int32_t key, const KeySource& keySource, Silo& silo, bool onlySeg0) {
  const std::string name = Shown(in.name());
  const int64_t size = onlySeg0 ? std::min<int64_t>(c.fileSize() - c.base(), kPrefixSize + 32 + c.prefix().seg[0].storedSize)
                                 : c.imageSize();
  if (size > INT32_MAX) throw Failure(name + ": its prefix describes an image of " + Bytes(size) + ", beyond 2^31 - 1");
  Block image(tauAllocMemVar(static_cast<int32_t>(size), 1));
  if (image.handle() == 0)
    throw Failure("out of memory: the container, " + Bytes(size) + ", does not fit this process's memory");
  {
    Progress progress("reading " + name, size);
    std::string why;
    for (int64_t done = 0; done < size;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(size - done, 8 << 20));
      if (in.ReadAt(c.base() + done, image.data() + done, n, &why) != static_cast<int64_t>(n))
        throw Failure("cannot read " + name + ": " + (why.empty() ? "it became shorter while read" : why));
      done += static_cast<int64_t>(n);
      progress.Update(done);
    }
  }
  int st = zrv2_HSLOToSilo(image.handle(), key, onlySeg0 ? 1 : 0, &silo.id);
  if (st == ST_OK || st == ST_ACCESS_DENIED) image.release();
  if (st == ST_ACCESS_DENIED) throw Failure(name + ": " + StatusText(st) + KeyHint(st, keySource));
  if (st != ST_OK) {
    std::string first = c.findings().empty() ? "" : " (" + Describe(c.findings().front()) + ")";
    throw Failure(name + " is damaged" + first + ": the library refuses it, " + StatusText(st) + kRescue);
  }
}

void WriteSegment0(Silo& silo, int32_t key, const std::string& name, os::Output& out) {
  uint8_t d[ZRV2_DESC_SIZE];
  Check(zrv2_VBGetSegInfo(silo.id, key, 0, d), "reading segment 0 of " + name);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(I32(d + ZRV2_DESC_CONTENT_SIZE), 1)));
  int st = zrv2_ReadData(silo.id, key, 0, 0, static_cast<int32_t>(buffer.size()), buffer.data(), 0);
  if (st != ST_OK) throw Failure("reading segment 0 of " + name + ": " + StatusText(st));
  Put(out, buffer.data(), static_cast<size_t>(I32(d + ZRV2_DESC_CONTENT_SIZE)));
  Finish(out);
}

int Salvage(const UnpackOptions& o, os::Input& in, Container& c, int32_t key, os::Output& out, os::Output* seg0Out) {
  const std::string name = Shown(o.file);
  std::string state = c.KeyState(key, o.key.given());
  if (state.rfind("guarded (no", 0) == 0 || state.rfind("guarded (the key given is", 0) == 0)
    throw Failure(name + ": " + StatusText(ST_ACCESS_DENIED) + KeyHint(ST_ACCESS_DENIED, o.key));
  int64_t lostBytes = 0, total = 0;
  std::vector<std::string> losses;
  auto seg0 = [&](os::Output& to) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!c.ReadSegment0(&bytes, &why)) {
      losses.push_back("segment 0: not written, " + why);
      return false;
    }
    Put(to, bytes.data(), bytes.size());
    Finish(to);
    return true;
  };
  if (o.segment == 0) {
    seg0(out);
  } else if (c.prefix().segCount != 2 || !c.segmentUsable(1)) {
    losses.push_back("segment 1 cannot be found: its descriptor or segment 0's is damaged");
  } else {
    const int64_t content = c.prefix().seg[1].contentSize;
    total = content;
    std::vector<uint8_t> zeros(32767, 0);
    int64_t lostFrom = -1, firstBlock = 0;
    auto flush = [&](int64_t to, int64_t lastBlock) {
      if (lostFrom < 0) return;
      losses.push_back("segment 1 content " + Range(lostFrom, to) + " (block" +
                       (lastBlock > firstBlock ? "s " + std::to_string(firstBlock) + "-" : " ") +
                       std::to_string(lastBlock) + ") lost: zeros in its place");
      lostBytes += to - lostFrom;
      lostFrom = -1;
    };
    Progress progress("salvaging " + name, content);
    std::string why;
    bool read = c.Walk(
        [&](const BlockResult& b) {
          int32_t good = b.state == BlockState::Lost ? 0 : b.usable;
          if (good == b.plainLength) flush(b.contentStart, b.index - 1);
          if (good) Put(out, b.bytes, static_cast<size_t>(good));
          if (good < b.plainLength) {
            if (good > 0) flush(b.contentStart, b.index - 1);
            if (lostFrom < 0) {
              lostFrom = b.contentStart + good;
              firstBlock = b.index;
            }
            Put(out, zeros.data(), static_cast<size_t>(b.plainLength - good));
          }
          progress.Update(b.contentStart + b.plainLength);
        },
        &why);
    if (!read) throw Failure(why);
    flush(content, c.blockCount(1) - 1);
    Finish(out);
  }
  if (seg0Out) seg0(*seg0Out);
  for (const Finding& f : c.findings()) Detail(name + ": " + Describe(f));
  if (losses.empty()) return 0;
  for (const std::string& l : losses) Note(name + ": " + l);
  if (total == 0) throw Failure(name + ": nothing could be recovered");
  throw Failure(name + ": " + std::to_string(lostBytes) + " of " + std::to_string(total) +
                " content bytes could not be recovered" + (o.output == "-" ? "" : "; the rest is in " + o.output));
}

}  // namespace

int RunUnpack(const UnpackOptions& o) {
  RefuseTwice({o.file});
  if (o.output == o.segment0) throw UsageError("--seg0 names the same output as -o");
  int32_t key = LoadKey(o.key);
  os::Input in;
  OpenInput(in, o.file);
  Container c;
  std::string why;
  if (!c.Open(in, &why)) throw Failure(Shown(o.file) + ": " + why);

  os::Output out, seg0Out;
  OpenOutput(out, o.output, {o.file});
  if (!o.segment0.empty()) OpenOutput(seg0Out, o.segment0, {o.file});
  if (o.salvage) return Salvage(o, in, c, key, out, o.segment0.empty() ? nullptr : &seg0Out);

  const std::string name = Shown(o.file);
  // Segment 0 alone is reached whatever segment 1 holds. For segment 1,
  // since most damage inside coded blocks decodes without notice, the shape
  // of their codes is checked first: it shows some of that damage, cheaply,
  // before anything is written.
  const bool onlySeg0 = o.segment == 0;
  if (!onlySeg0 && !c.Walk([](const BlockResult&) {}, &why, false)) throw Failure(why);
  for (const Finding& f : c.findings()) {
    if (!f.costly || (onlySeg0 && f.segment != 0)) continue;
    bool truncated = f.segment < 0 && f.what.rfind("truncated", 0) == 0;
    throw Failure(name + " is " + (truncated ? f.what : "damaged: " + Describe(f)) + kRescue);
  }
  Silo silo;
  Load(in, c, key, o.key, silo, onlySeg0);
  int16_t seg = static_cast<int16_t>(o.segment);
  uint8_t d[ZRV2_DESC_SIZE];
  int st = zrv2_VBGetSegInfo(silo.id, key, seg, d);
  if (st != ST_OK) throw Failure("reading segment " + std::to_string(seg) + " of " + name + ": " + StatusText(st));
  if (seg == 0) {
    WriteSegment0(silo, key, name, out);
  } else {
    const int32_t size = I32(d + ZRV2_DESC_CONTENT_SIZE);
    int64_t b = std::abs(static_cast<int>(I16(d + ZRV2_DESC_BLOCK_SIZE)));
    if (b == 0) b = 1;
    const int64_t step = b * std::max<int64_t>(1, (4 << 20) / b);  // whole blocks, about 4 MB
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(step, std::max(size, 1))));
    Progress progress("unpacking " + name, size);
    // The first read runs even for empty content: it checks the segment.
    for (int64_t done = 0; done < size || done == 0;) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(step, size - done));
      st = zrv2_ReadData(silo.id, key, seg, static_cast<int32_t>(done), n, buffer.data(), 0);
      if (st != ST_OK)
        throw Failure(name + ": segment 1 content " + Range(done, done + std::max(n, 1)) + " cannot be read, " +
                      StatusText(st) + kRescue);
      Put(out, buffer.data(), static_cast<size_t>(n));
      done += n;
      progress.Update(done);
      if (size == 0) break;
    }
    Finish(out);
  }
  if (!o.segment0.empty()) WriteSegment0(silo, key, name, seg0Out);
  return 0;
}

}  // namespace zt
