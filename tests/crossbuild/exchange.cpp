// Container files between builds: every build makes the same containers with
// the same calls and saves them, then every build loads every build's files.
// exchange.py runs it on the native library and the two DLLs and holds the
// results to each other.
//   exchange_driver write <folder> <tag>   saves <tag>.<name>.slo for each container
//   exchange_driver read <folder> <tag>    reads every *.<name>.slo of the folder
// The read prints "<writer>/<name>.<item>: <value>" lines. Items starting
// with "raw." may depend on the file (its random words and time stamp) and
// must agree among the readers of one file; every other item must agree for
// every reader and every writer.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "crossbuild/hash.h"
#include "support/loader.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
namespace fs = std::filesystem;


// Text that compresses somewhat, and bytes that do not compress at all.
std::string Words(size_t n, uint32_t seed) {
  static const char* kWords[] = {"camera ", "motion ", "gate ", "yard ", "night ", "frame ", "alarm ", "door "};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += kWords[(seed >> 16) & 7];
  }
  s.resize(n);
  return s;
}
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 23);
  }
  return s;
}

// One container: how it is made, and the content it then holds.
struct Made {
  std::string seg0, seg1;
};
struct Recipe {
  const char* name;
  int32_t key;
  int16_t segCount;
  Made (*make)(SiloId id, int32_t key);
};

Made Store(SiloId id, int32_t key, const std::string& seg0, const std::string& seg1, int16_t compress) {
  ZR(zrv2_ReplaceData)(id, key, seg0.data(), int32_t(seg0.size()), 0, 0);
  if (!seg1.empty()) ZR(zrv2_ReplaceData)(id, key, seg1.data(), int32_t(seg1.size()), 1, compress);
  return {seg0, seg1};
}

const Recipe kRecipes[] = {
    {"words-plain", 0, 2, [](SiloId id, int32_t k) { return Store(id, k, "exposure=auto", Words(100000, 1), 0); }},
    {"words-packed", 0, 2, [](SiloId id, int32_t k) { return Store(id, k, "exposure=auto", Words(100000, 1), 1); }},
    // Blocks that do not compress are stored as they are inside compressed mode.
    {"noise-keyed", 4711, 2, [](SiloId id, int32_t k) { return Store(id, k, "guarded", Noise(70000, 9), 1); }},
    {"edited", 0, 2,
     [](SiloId id, int32_t k) {
       Made m = Store(id, k, "", Words(80000, 3), 1);
       const std::string patch = Words(300, 4);
       ZR(zrv2_WriteData)(id, k, 1, patch.data(), 0, 100, 500);
       m.seg1.replace(500, 100, patch.substr(0, 100));
       ZR(zrv2_InsertData)(id, k, patch.data(), 100, 50, 1, 40000);
       m.seg1.insert(40000, patch.substr(100, 50));
       ZR(zrv2_DeleteData)(id, k, 1, 10, 20);
       m.seg1.erase(10, 20);
       ZR(zrv2_SetDataSize)(id, k, 1, 90000);
       m.seg1.resize(90000, '\0');
       return m;
     }},
    {"small-blocks", 0, 2,
     [](SiloId id, int32_t k) {
       ZR(zrv2_SetSegParms)(id, k, 1, 7, -1000);
       return Store(id, k, "tagged", Words(20000, 5), 1);
     }},
    {"one-segment", 0, 1, [](SiloId id, int32_t k) { return Store(id, k, Words(3000, 6), "", 0); }},
    {"empty", 0, 2, [](SiloId, int32_t) { return Made{}; }},
};

// The content of a container made by the recipe (in a container of its own,
// released again).
Made Expected(const Recipe& r) {
  SiloId id = 0;
  ZR(zrv2_CreateSilo)("xchg", r.key, 5, r.segCount, &id);
  Made m = r.make(id, r.key);
  ZR(zrv2_ReleaseSilo)(id);
  return m;
}

void Out(const std::string& key, const std::string& value) { std::printf("%s: %s\n", key.c_str(), value.c_str()); }
void Out(const std::string& key, long long value) { Out(key, std::to_string(value)); }

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The prefix with what may differ between two makings of the same container
// (the random words at 8, the time stamp at 28) blanked.
std::string SteadyPrefix(const uint8_t* pfx) {
  uint8_t copy[ZRV2_PFX_SIZE];
  std::memcpy(copy, pfx, sizeof copy);
  std::memset(copy + 8, 0, 4);
  std::memset(copy + 28, 0, 8);
  return Hex(copy, sizeof copy);
}

std::string Segment(SiloId id, int32_t key, int16_t seg, size_t size) {
  std::string got(size, '\0');
  StatusCode st = ZR(zrv2_ReadData)(id, key, seg, 0, int32_t(size), got.data(), 0);
  return std::to_string(st) + " " + Hash(got);
}

// What one reader finds in one file.
void ReadOne(const std::string& dir, const std::string& tag, const std::string& writer, const Recipe& r,
             const Made& want) {
  const std::string path = (fs::path(dir) / (writer + "." + r.name + ".slo")).string();
  const std::string k = writer + "/" + r.name + ".";
  const std::string bytes = FileBytes(path);
  Out("raw." + k + "file", Hash(bytes));

  SiloId id = 0;
  Out(k + "load", ZR(zrv2_LoadSiloFile)(&id, 0, path.c_str(), 0));
  uint8_t pfx[ZRV2_PFX_SIZE] = {};
  Out(k + "prefix.status", ZR(zrv2_GetSiloPfx)(id, r.key, pfx));
  Out(k + "prefix", SteadyPrefix(pfx));
  Out("raw." + k + "prefix", Hex(pfx, sizeof pfx));
  Out(k + "seg0", Segment(id, r.key, 0, want.seg0.size()));
  Out(k + "seg0.same", Segment(id, r.key, 0, want.seg0.size()) == "0 " + Hash(want.seg0));
  if (r.segCount > 1) {
    Out(k + "seg1", Segment(id, r.key, 1, want.seg1.size()));
    Out(k + "seg1.same", Segment(id, r.key, 1, want.seg1.size()) == "0 " + Hash(want.seg1));
  }
  // Saved again by this build: the very bytes that came in.
  const std::string again = (fs::path(dir) / (tag + ".again." + writer + "." + r.name + ".slo")).string();
  Out(k + "resave", ZR(zrv2_SaveSiloFile)(id, r.key, again.c_str()));
  Out(k + "resave.same", FileBytes(again) == bytes);
  fs::remove(again);

  // Changed by this build, then saved: the same bytes past the prefix
  // whoever wrote the file and whoever changed it.
  if (r.segCount > 1) {
    const std::string patch = Words(5000, 8);
    Out(k + "insert", ZR(zrv2_InsertData)(id, r.key, patch.data(), 0, int32_t(patch.size()), 1, 1234));
    Out(k + "switch", ZR(zrv2_SetDataCprs)(id, r.key, 1, 1));
    std::string changed = want.seg1;
    changed.insert(changed.size() < 1234 ? changed.size() : 1234, patch);
    if (want.seg1.size() < 1234) changed.insert(want.seg1.size(), 1234 - want.seg1.size(), '\0');
    Out(k + "changed.same", Segment(id, r.key, 1, changed.size()) == "0 " + Hash(changed));
    Out(k + "changed.save", ZR(zrv2_SaveSiloFile)(id, r.key, again.c_str()));
    const std::string saved = FileBytes(again);
    Out(k + "changed.body", saved.size() > 72 ? Hash(saved.substr(ZRV2_PFX_SIZE, saved.size() - 72)) : Hash(saved));
    fs::remove(again);
  }
  ZR(zrv2_ReleaseSilo)(id);

  // The file's bytes as a block the host hands over, and handed back.
  for (int16_t mode : {0, 1, 2}) {
    const std::string m = k + "hslo" + std::to_string(mode);
    MemVar block = ZR(tauAllocMemVar)(int32_t(bytes.size()), 1);
    std::memcpy(ZR(tauMemVarPtr)(block), bytes.data(), bytes.size());
    SiloId adopted = 0;
    StatusCode st = ZR(zrv2_HSLOToSilo)(block, r.key, mode, &adopted);
    Out(m, st);
    if (st != ST_OK) {
      ZR(tauFreeMemVar)(block);
      continue;
    }
    Out(m + ".seg0", Segment(adopted, r.key, 0, want.seg0.size()));
    if (mode == 0) {
      MemVar image = 0;
      Out(m + ".back", ZR(zrv2_SiloToHSLO)(adopted, r.key, &image));
      Out(m + ".back.same", image != 0 && std::string(static_cast<const char*>(ZR(tauMemVarPtr)(image)),
                                                      size_t(ZR(tauMemVarSize)(image))).substr(0, bytes.size()) == bytes);
    }
    ZR(zrv2_ReleaseSilo)(adopted);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "read") != 0)) {
    std::fprintf(stderr, "usage: exchange_driver write|read <folder> <tag>\n");
    return 2;
  }
  const std::string dir = argv[2], tag = argv[3];
#if defined(_WIN32)
  SetEnvironmentVariableA("ZRV2_MESSAGES", "none");
#endif
  if (std::strcmp(argv[1], "write") == 0) {
    for (const Recipe& r : kRecipes) {
      SiloId id = 0;
      if (ZR(zrv2_CreateSilo)("xchg", r.key, 5, r.segCount, &id) != ST_OK) return 1;
      r.make(id, r.key);
      const std::string path = (fs::path(dir) / (tag + "." + r.name + ".slo")).string();
      if (ZR(zrv2_SaveSiloFile)(id, r.key, path.c_str()) != ST_OK) return 1;
      ZR(zrv2_ReleaseSilo)(id);
    }
    return 0;
  }
  // Every writer whose files are in the folder.
  std::map<std::string, int> writers;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    const std::string suffix = std::string(".") + kRecipes[0].name + ".slo";
    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      writers[n.substr(0, n.size() - suffix.size())] = 1;
  }
  for (const Recipe& r : kRecipes) {
    const Made want = Expected(r);
    for (const auto& w : writers) ReadOne(dir, tag, w.first, r, want);
  }
  return 0;
}
