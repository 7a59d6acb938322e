// One battery over the exported interface, built for both builds and run on
// each (the DLL under Wine): it prints a transcript, one "key: value" line
// per result, which compare.py holds the two builds' transcripts to. Paths
// never reach the transcript; contents appear as sizes and hashes.
//   crossbuild_driver <work folder: empty, or one of an earlier run>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crossbuild/hash.h"
#include "support/frames.h"
#include "support/loader.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
namespace fs = std::filesystem;
// Set once in main before the batteries run; P builds the scratch file names under it.
std::string g_dir;

// Returns a temporary, so P(...).c_str() is good only until the end of the full expression it
// stands in; don't keep that pointer.
std::string P(const std::string& name) { return (fs::path(g_dir) / name).string(); }

void Out(const std::string& key, long long value) { std::printf("%s: %lld\n", key.c_str(), value); }
void OutText(const std::string& key, const std::string& value) { std::printf("%s: %s\n", key.c_str(), value.c_str()); }

// The stream is a temporary and closes at the end of the statement, so the bytes are in the file
// before the next call opens it. Binary mode keeps Windows from turning "\n" into "\r\n", which
// would change sizes and hashes. An existing file is replaced.
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
// Takes away every write bit. The files stay that way after the run, which is why main gives the
// permissions back before it empties an old folder.
void ReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Text that compresses somewhat: words of a small vocabulary.
std::string Words(size_t n, uint32_t seed) {
  // Plain 32-bit wrapping arithmetic instead of a library generator, so one seed gives the same
  // text on every build.
  static const char* kWords[] = {"camera ", "motion ", "gate ", "yard ", "night ", "frame ", "alarm ", "door "};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 18 pick the word, because the low bits of such a generator repeat after a few
    // steps. From seed 1 the first step gives 1103527590; shifted right by 16 that is 16838, and
    // 16838 & 7 is 6, "alarm ".
    s += kWords[(seed >> 16) & 7];
  }
  // The last word may run past n; cutting it makes the length exact.
  s.resize(n);
  return s;
}

// The key the container is created with. Later calls on it must pass the same one; kKey + 1 serves
// as the wrong key.
constexpr int32_t kKey = 77;

// Prints both segments' records. The call fills 16 raw bytes: three 32-bit numbers at 0, 4 and 8,
// then two 16-bit ones at 12 and 14, copied out with memcpy so that neither alignment nor struct
// padding matters.
void Segments(const std::string& key, SiloId id) {
  for (int16_t seg : {0, 1}) {
    int32_t d[4] = {};
    uint8_t raw[16];
    StatusCode st = ZR(zrv2_VBGetSegInfo)(id, kKey, seg, raw);
    std::memcpy(d, raw, 12);
    int16_t tag, block;
    std::memcpy(&tag, raw + 12, 2);
    std::memcpy(&block, raw + 14, 2);
    char text[120];
    std::snprintf(text, sizeof text, "%d offset %d stored %d content %d tag %d block %d", st, d[0], d[1], d[2], tag,
                  block);
    OutText(key + ".seg" + std::to_string(seg), text);
  }
}
// Reads segment 1 from its start. The hash is printed only on status 0, since after a failure the
// buffer need not hold anything comparable. The caller must know the current content length.
void Content(const std::string& key, SiloId id, int32_t length) {
  std::string got(size_t(length > 0 ? length : 0), '\0');
  StatusCode st = ZR(zrv2_ReadData)(id, kKey, 1, 0, length, got.data(), 0);
  OutText(key + ".content", std::to_string(st) + " " + (st == 0 ? Hash(got) : ""));
}

// One container lives through the whole function and each step works on what the last one left, so
// moving or adding an edit changes every later line and the length 95300 used below.
void Containers() {
  SiloId id = 0;
  Out("silo.create", ZR(zrv2_CreateSilo)("cam", kKey, 5, 2, &id));
  const std::string seg0 = "exposure=auto;gain=3", seg1 = Words(100000, 1);
  Out("silo.replace0", ZR(zrv2_ReplaceData)(id, kKey, seg0.data(), int32_t(seg0.size()), 0, 0));
  Out("silo.replace1", ZR(zrv2_ReplaceData)(id, kKey, seg1.data(), int32_t(seg1.size()), 1, 1));
  Segments("silo.compressed", id);
  Content("silo.compressed", id, int32_t(seg1.size()));

  const std::string patch = Words(300, 2);
  // The length of segment 1 through the edits: the write overlays 100 bytes at 500 (100000), the
  // insert adds 50 (100050), the delete takes 20 (100030), the resize cuts to 90000, and 300 bytes
  // written at 95000 end at 95300. That last write starts beyond the end, leaving a gap from 90000
  // to 94999.
  Out("silo.write", ZR(zrv2_WriteData)(id, kKey, 1, patch.data(), 0, 100, 500));
  Out("silo.insert", ZR(zrv2_InsertData)(id, kKey, patch.data(), 100, 50, 1, 40000));
  Out("silo.delete", ZR(zrv2_DeleteData)(id, kKey, 1, 10, 20));
  Out("silo.setsize", ZR(zrv2_SetDataSize)(id, kKey, 1, 90000));
  Out("silo.write_beyond", ZR(zrv2_WriteData)(id, kKey, 1, patch.data(), 0, 300, 95000));
  Segments("silo.edited", id);
  Content("silo.edited", id, 95300);
  Out("silo.plain", ZR(zrv2_SetDataCprs)(id, kKey, 1, 0));
  Segments("silo.plain", id);
  Content("silo.plain", id, 95300);
  Out("silo.compress_again", ZR(zrv2_SetDataCprs)(id, kKey, 1, 1));
  Segments("silo.recompressed", id);
  // The loads below still ask for 95300 bytes, so a resize to 5 that went through would show there
  // too.
  Out("silo.wrong_key", ZR(zrv2_SetDataSize)(id, kKey + 1, 1, 5));

  // Files of containers: saved, loaded whole and in part, cut short.
  const std::string file = P("cam.slo");
  Out("file.save", ZR(zrv2_SaveSiloFile)(id, kKey, file.c_str()));
  Out("file.size", ZR(intFileSize)(file.c_str()));
  // Kept in memory so that the cut and damaged files are made from it while cam.slo stays whole.
  const std::string saved = FileBytes(file);
  for (int16_t mode : {0, 1, 2}) {
    SiloId back = 0;
    std::string k = "file.load" + std::to_string(mode);
    Out(k, ZR(zrv2_LoadSiloFile)(&back, 0, file.c_str(), mode));
    Segments(k, back);
    std::string s0(seg0.size(), '\0');
    Out(k + ".read0", ZR(zrv2_ReadData)(back, kKey, 0, 0, int32_t(s0.size()), s0.data(), 0));
    Content(k, back, 95300);
    ZR(zrv2_ReleaseSilo)(back);
  }
  // From an empty file to one lacking only its last byte. The length is part of the key, so builds
  // that save different sizes also differ in the last key.
  for (size_t cut : {size_t(0), size_t(50), size_t(68), size_t(100), size_t(130), saved.size() - 1}) {
    Put(P("cut.slo"), saved.substr(0, cut));
    for (int16_t mode : {0, 1, 2}) {
      SiloId back = -1;
      StatusCode st = ZR(zrv2_LoadSiloFile)(&back, 0, P("cut.slo").c_str(), mode);
      // Two results in one number: the status times ten, plus one if the id is not zero. As back
      // starts at -1, status 3 gives 30 when the load zeroed the id and 31 when it left it alone.
      Out("file.cut" + std::to_string(cut) + ".mode" + std::to_string(mode), st * 10 + (back != 0));
      // An id still at -1 names no container, so only positive ones are released.
      if (back > 0) ZR(zrv2_ReleaseSilo)(back);
    }
  }
  // Damage inside a compressed block: the read reports it, the box is routed away.
  std::string damaged = saved;
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] = char(0xFF);
  Put(P("damaged.slo"), damaged);
  SiloId bad = 0;
  Out("file.damaged.load", ZR(zrv2_LoadSiloFile)(&bad, 0, P("damaged.slo").c_str(), 0));
  std::string sink(95300, '\0');
  Out("file.damaged.read", ZR(zrv2_ReadData)(bad, kKey, 1, 0, 95300, sink.data(), 0));
  ZR(zrv2_ReleaseSilo)(bad);

  // Targets a save must refuse, and one it writes directly.
  Put(P("ro.slo"), "old");
  ReadOnly(P("ro.slo"));
  Out("save.readonly", ZR(zrv2_SaveSiloFile)(id, kKey, P("ro.slo").c_str()));
  // Shows "old" if the save left the target's content alone.
  OutText("save.readonly.kept", FileBytes(P("ro.slo")));
  Out("save.readonly.empty", ZR(zrv2_SaveSiloFile)(0, 0, P("ro.slo").c_str()));
  fs::create_directory(P("folder"));
  Out("save.folder", ZR(zrv2_SaveSiloFile)(id, kKey, P("folder").c_str()));
  Out("save.missing_folder", ZR(zrv2_SaveSiloFile)(id, kKey, P("no/cam.slo").c_str()));
#if defined(_WIN32)
  // Both platforms' null devices go under one key, so the transcripts still line up.
  Out("save.device", ZR(zrv2_SaveSiloFile)(id, kKey, "NUL"));
#else
  Out("save.device", ZR(zrv2_SaveSiloFile)(id, kKey, "/dev/null"));
#endif
  Out("save.empty", ZR(zrv2_SaveSiloFile)(0, 0, P("empty.slo").c_str()));
  Out("save.empty.size", ZR(intFileSize)(P("empty.slo").c_str()));

  // Folders are sized and loaded as nothing.
  Out("folder.exists", ZR(intFileExists)(P("folder").c_str()));
  Out("folder.size", ZR(intFileSize)(P("folder").c_str()));
  // Starts at -1 so that folder.load.id tells an id set to zero from one never written.
  SiloId none = -1;
  Out("folder.load", ZR(zrv2_LoadSiloFile)(&none, 0, P("folder").c_str(), 0));
  Out("folder.load.id", none);
  Out("folder.loaddata", ZR(zrv2_LoadDataFile)(id, kKey, P("folder").c_str(), 1, 0, -1, 0, 0));
  Out("folder.lines", ZR(intFileLines)(P("folder").c_str()));

  // Data files: segment 1 out to a file and ranges of it back in.
  Out("data.save", ZR(zrv2_SaveDataFile)(id, kKey, 1, 0, P("seg1.dat").c_str(), 0, -1));
  OutText("data.file", Hash(FileBytes(P("seg1.dat"))));
  // Goes to the file the first save made, so data.patched and the range loads after it depend on
  // both saves.
  Out("data.save_patch", ZR(zrv2_SaveDataFile)(id, kKey, 1, 0, P("seg1.dat").c_str(), 10, 7));
  OutText("data.patched", Hash(FileBytes(P("seg1.dat"))));
  Out("data.load_range", ZR(zrv2_LoadDataFile)(id, kKey, P("seg1.dat").c_str(), 1, 1000, 5000, 0, 1));
  Content("data.range", id, 5000);
  Out("data.load_beyond", ZR(zrv2_LoadDataFile)(id, kKey, P("seg1.dat").c_str(), 1, 1000, 200000, 0, 0));
  Out("data.load_missing", ZR(zrv2_LoadDataFile)(id, kKey, P("missing.dat").c_str(), 1, 0, -1, 0, 0));
  MemVar block = 0;
  int32_t size = 0;
  Out("data.tohdta", ZR(zrv2_SiloToHDta)(id, kKey, 1, &block, &size));
  // Taken after the two loads before it, so the hash also shows what they left in segment 1. The
  // block is the caller's to free.
  OutText("data.tohdta.block", Hash(ZR(tauMemVarPtr)(block), size_t(size)));
  ZR(tauFreeMemVar)(block);
  Out("silo.release", ZR(zrv2_ReleaseSilo)(id));
  // Every container the loops loaded has been released by now, so one left behind shows up in this
  // count.
  Out("silo.count", ZR(zrv2_SiloCount)());
}

void Files() {
  const std::string f = P("flat.txt");
  Out("flat.create", ZR(intFileCreate)(f.c_str()));
  uint32_t h = ZR(intFileOpen)(f.c_str(), 2, 16);
  // Handle values may differ from run to run; only whether there is one is printed.
  Out("flat.open", h != 0);
  Out("flat.open_again", ZR(intFileOpen)(f.c_str(), 0, 64) != 0);  // refused while held alone
  const std::string text = "first line\r\nsecond line\r\nlast";
  Out("flat.write", ZR(intFileWrite)(h, text.data(), int32_t(text.size())));
  // Offset 6 of "first line" is the "l", so the four bytes read next are "line". That leaves 19 of
  // the 29 bytes for the read that asks for 8000.
  Out("flat.seek", ZR(intFileSeek)(h, 6));
  // Static, hence zeroed: a short read prints the same bytes each time. It is larger than the 8000
  // asked for below.
  static char got[8192];
  Out("flat.read", ZR(intFileRead)(h, got, 4));
  OutText("flat.read.bytes", std::string(got, 4));
  Out("flat.read_past_end", ZR(intFileRead)(h, got, 8000));
  Out("flat.close", ZR(intFileClose)(h));
  Out("flat.close_again", ZR(intFileClose)(h));
  Out("flat.size", ZR(intFileSize)(f.c_str()));
  // The text has two line ends and an unfinished third line, so the result shows how the last one
  // is counted.
  Out("flat.lines", ZR(intFileLines)(f.c_str()));
  Out("flat.exists", ZR(intFileExists)(f.c_str()));
  Put(P("ro.txt"), "read only");
  ReadOnly(P("ro.txt"));
  Out("flat.create_readonly", ZR(intFileCreate)(P("ro.txt").c_str()));
  Out("flat.open_readonly_for_write", ZR(intFileOpen)(P("ro.txt").c_str(), 1, 0) != 0);
  Out("flat.erase", ZR(intFileErase)(f.c_str()));
  Out("flat.exists_after_erase", ZR(intFileExists)(f.c_str()));
  Out("flat.size_missing", ZR(intFileSize)(P("missing").c_str()));
  Out("flat.lines_missing", ZR(intFileLines)(P("missing").c_str()));
}

void Memory() {
  for (int32_t n : {0, 1, 100, 65536}) {
    MemVar m = ZR(tauAllocMemVar)(n, 0);
    std::string k = "mem.alloc" + std::to_string(n);
    Out(k + ".made", m != 0);
    Out(k + ".size", ZR(tauMemVarSize)(m));
    Out(k + ".valid", ZR(tauIsValidMemVar)(m));
    Out(k + ".free", ZR(tauFreeMemVar)(m));
  }
  Out("mem.alloc_negative", ZR(tauAllocMemVar)(-1, 0) != 0);
  Out("mem.valid_buffer_null", ZR(tauIsValidBuffer)(nullptr, 4));
  char local[16];
  Out("mem.valid_buffer_stack", ZR(tauIsValidBuffer)(local, 16));
  Out("mem.compare", ZR(tauCompareMemVars)("abcd", "abce", 4));
}

void Motion() {
  const int32_t w = 37, h = 23;
  MemVar mask = 0;
  Out("motion.initmask", ZR(zrv2_MD4InitMask)(w, h, 0, &mask));
  Out("motion.masksize.bytes", ZR(tauMemVarSize)(mask));
  Out("motion.apply", ZR(zrv2_MD4ApplyFrame)(mask, 1, 1000, 9000, 500, 9500));
  OutText("motion.mask", Hash(ZR(tauMemVarPtr)(mask), size_t(ZR(tauMemVarSize)(mask))));
  MemVar a = zrbb::GreyFrame(w, h), b = zrbb::GreyFrame(w, h);
  auto* pb = static_cast<uint8_t*>(ZR(tauMemVarPtr)(b));
  // DIB rows are padded to four bytes: 37 pixels take 888 bits, (888 + 31) / 32 is 28, times 4 is
  // 112 bytes for 111 bytes of pixels. The odd width makes the padding matter.
  const int32_t row = (w * 24 + 31) / 32 * 4;
  // Changes a patch of 12 by 10 pixels in b only, one colour byte per pixel, past the 40-byte
  // header. At x 8, y 5 the byte at 40 + 560 + 24 + 1 = 625 becomes 128 + 21 = 149. Over the patch
  // the values run from 86 to 226, so none wraps.
  for (int32_t y = 5; y < 15; ++y)
    for (int32_t x = 8; x < 20; ++x) pb[40 + y * row + x * 3 + (x + y) % 3] = uint8_t(0x80 + 7 * (x - y));
  MD4Record r = zrbb::MergeRecord(a, b, mask, 12, 40);
  Out("motion.merge", ZR(zrv2_MD4MergeDibs)(&r));
  Out("motion.above", r.CountAbove);
  Out("motion.below", r.CountBelow);
  Out("motion.within", r.CountWithin);
  OutText("motion.map", Hash(ZR(tauMemVarPtr)(r.ChangeMap), size_t(ZR(tauMemVarSize)(r.ChangeMap))));
  for (int n = 0; n < 10; ++n) r.Weights[n] = n * n + 1;
  r.StopLimit = 1000000;
  Out("motion.index", ZR(zrv2_MD4MotionIndex)(&r));
  Out("motion.index.value", r.Index);
  // The same record is scored again with only the limit changed, so a difference between the two
  // values comes from stopping.
  r.StopLimit = 10;
  Out("motion.index_stopped", ZR(zrv2_MD4MotionIndex)(&r));
  Out("motion.index_stopped.value", r.Index);

  Out("dib.size", ZR(zrv2_DibSize)(a));
  Out("dib.size_mask", ZR(zrv2_DibSize)(mask));
  MemVar copy = ZR(zrv2_DibCopy)(b), dup = ZR(zrv2_MakeDuplicateDib)(r.ChangeMap);
  OutText("dib.copy", Hash(ZR(tauMemVarPtr)(copy), size_t(ZR(tauMemVarSize)(copy))));
  // Hashed to the DIB's own length, not the block's, so bytes the block may hold beyond the DIB
  // stay out.
  OutText("dib.duplicate", Hash(ZR(tauMemVarPtr)(dup), size_t(ZR(zrv2_DibSize)(dup))));
  Out("dib.size_none", ZR(zrv2_DibSize)(0));
  for (MemVar m : {copy, dup, r.ChangeMap, a, b, mask}) ZR(tauFreeMemVar)(m);
}

void Host() {
  Out("host.ostype", ZR(zrv2_OsType)());
  int32_t platform = 0, major = 0, minor = 0, build = 0;
  Out("host.osversion", ZR(zrv2_GetOSVersionInfo)(&platform, &major, &minor, &build));
  OutText("host.osversion.value", std::to_string(platform) + " " + std::to_string(major) + "." +
                                      std::to_string(minor) + "." + std::to_string(build));
  char version[32];
  // The call writes into a string the caller has blanked. What it leaves alone prints as spaces,
  // and the zero in the last byte ends the string even if the call writes none.
  std::memset(version, ' ', sizeof version - 1);
  version[sizeof version - 1] = 0;
  ZR(zrv2_GetDllVersion)(version);
  OutText("host.dllversion", version);
  Out("host.zuludif", ZR(zrv2_ZuluDif)());
  // The amount of free space changes between runs, so only its sign is printed.
  Out("host.diskfree_positive", ZR(zrv2_DiskFreeMB)(g_dir.c_str()) > 0);
  Out("host.diskfree_missing", ZR(zrv2_DiskFreeMB)(P("no/such/folder").c_str()));
  char path[300];
  std::memset(path, ' ', sizeof path - 1);
  path[sizeof path - 1] = 0;
  Out("host.dllpath_missing", ZR(exeGetDllPath)("no-such-module-here", path));
  Out("host.fileversion_missing", ZR(exeGetFileVersion)(P("missing").c_str(), path));
}
}  // namespace

// Returns 2 for wrong usage or an unusable folder and 0 otherwise, whatever the results were;
// judging them is left to the transcript's comparison.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crossbuild_driver <empty work folder>\n");
    return 2;
  }
  g_dir = argv[1];
  // A folder of an earlier run is emptied; any other folder must be empty.
  std::error_code ec;
  // Only the marker file allows the deletion below, so a mistyped path to somebody's folder is not
  // emptied.
  if (fs::exists(fs::path(g_dir) / ".crossbuild-work")) {
    // Read-only files of the earlier run would stop remove_all on Windows, so the owner's rights
    // come back first.
    for (const auto& e : fs::recursive_directory_iterator(g_dir, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(g_dir, ec);
  }
  fs::create_directories(g_dir, ec);
  // Also catches failures of the steps above, whose error codes are not looked at: if the folder
  // could not be made, is_empty reports an error by returning false, and the run ends here.
  if (!fs::is_empty(g_dir, ec)) {
    std::fprintf(stderr, "crossbuild_driver: %s is not empty\n", g_dir.c_str());
    return 2;
  }
  // Written before the first battery, so that even a run that dies midway leaves a folder the next
  // one may clear.
  Put(P(".crossbuild-work"), "");
  // The decoder's boxes go nowhere: nobody is there to close them.
#if defined(_WIN32)
  SetEnvironmentVariableA("ZRV2_MESSAGES", "none");
#else
  // The 1 replaces a value already in the environment.
  setenv("ZRV2_MESSAGES", "none", 1);
#endif
  Containers();
  Files();
  Memory();
  Motion();
  Host();
  return 0;
}
