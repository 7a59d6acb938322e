// The exports outside the containers under the same allocation countdown:
// each call runs with its 1st, 2nd, ... allocation failing until it gets
// through; a failed call gives its documented failure result and leaks
// nothing, and the call that gets through gives what a call without failures
// gives. Exports that document no allocation must not be refused anything.
// The last case checks that the countdown reaches every export.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>

#include "reliability/container_ops.h"
#include "reliability/support.h"
#include "support/tempdir.h"
#include "zarvo2/zarvo2.h"

#if defined(_WIN32)
#include "bitmap/world_win32.h"
#else
#include "platform/posix/clipboard_registry.h"
#endif
#include "bitmap/transfer_world.h"

namespace {
using rel::Bytes;

// ---- the clipboard and a capture window, as other programs fill them ---------
class Stage {
 public:
#if defined(_WIN32)
  Stage() : world_(zrtest::MakeWorld()) {}
  ZrWindow Host() { return world_->HostWindow(); }
  void PutDib(const Bytes& dib) { world_->PutDib(dib); }
  bool ClipboardOpen() { return world_->IsOpen(); }
  ZrWindow Capture(zrtest::CaptureScript* s) { return world_->NewCaptureWindow(s); }

 private:
  std::unique_ptr<zrtest::World> world_;
#else
  // Takes back the windows and the clipboard content this stage put into the platform layer, which
  // outlives the stage, so that the next test starts without them.
  ~Stage() {
    for (ZrWindow w : windows_) plat::posix::UnregisterWindow(w);
    plat::posix::ClipboardReset();
  }
  ZrWindow Host() { return 0x1001; }
  // Empties the clipboard first, so that the DIB is its only content however the last call left
  // it.
  void PutDib(const Bytes& dib) {
    plat::posix::ClipboardReset();
    plat::posix::ClipboardPut(zrtest::kCfDib, dib.data(), uint32_t(dib.size()));
  }
  bool ClipboardOpen() { return plat::posix::ClipboardIsOpen(); }
  // The callback keeps the bare pointer and reads the script when a message comes in, so the
  // script has to stay in place for as long as the window gets messages. What AnswerCapture puts
  // into close is dropped here.
  ZrWindow Capture(zrtest::CaptureScript* s) {
    windows_.push_back(plat::posix::RegisterWindow([s](uint32_t msg, uintptr_t w, intptr_t l) {
      bool close = false;
      return zrtest::AnswerCapture(*s, msg, w, l, &close);
    }));
    return windows_.back();
  }

 private:
  std::vector<ZrWindow> windows_;
#endif
};

// ---- the cases ----------------------------------------------------------------

// What a call gave: its result and the bytes it handed out or changed.
struct Outcome {
  // Often several return values packed into one number by powers of ten, so that one comparison
  // covers them together.
  int64_t value = 0;
  Bytes bytes;
  bool operator==(const Outcome&) const = default;
};
// Prints the byte count in place of the bytes, which keeps a failed comparison of whole files or
// bitmaps readable.
inline std::ostream& operator<<(std::ostream& o, const Outcome& r) {
  return o << "{" << r.value << ", " << r.bytes.size() << " bytes}";
}

// One call sequence and how to judge it. The constructor lets the list below be written with
// braces and leave out the last two arguments: an empty refused means that a refusal may not
// change the outcome, and the default prepare does nothing, so it can be called without a check.
struct Case {
  Case(std::string n, std::function<Outcome()> r, std::function<bool(const Outcome&)> f = {},
       std::function<void()> p = [] {})
      : name(std::move(n)), run(std::move(r)), refused(std::move(f)), prepare(std::move(p)) {}
  std::string name;  // the export, then what it is given
  // Runs once for the reference outcome and then once per round of the countdown, so it has to
  // give the same outcome each time it starts from what prepare set up.
  std::function<Outcome()> run;
  // The documented result of a failed allocation; none for an export that
  // documents no failure of its own.
  std::function<bool(const Outcome&)> refused;
  std::function<void()> prepare;
  // Taken off the live block count after the call. It stands for blocks that prepare made before
  // the count was taken and that run frees.
  int64_t frees = 0;  // blocks the call frees by design
};

// Copies the block's bytes before freeing it, so a handed-out block adds nothing to the live count
// checked after the call. The value tells an empty block (1, no bytes) from no block at all (0, no
// bytes).
Outcome Handed(MemVar h) {
  Outcome r{h != 0, rel::BlockBytes(h)};
  tauFreeMemVar(h);
  return r;
}
// Wants the value to be 0 as a whole, so a status that a case adds to it, as the zrv2_MD4InitMask
// one does, must be 0 too.
bool NoBlock(const Outcome& r) { return r.value == 0 && r.bytes.empty(); }

Bytes Dib24(int32_t w, int32_t h) {
  std::vector<uint8_t> d = zrtest::Frame24(w, h);
  return Bytes(d.begin(), d.end());
}
// Asks for plain content, since the copy fills the block. The copy is left out for empty input,
// whose data() may be null.
MemVar Block(const Bytes& b) {
  MemVar h = tauAllocMemVar(int32_t(b.size()), 1);
  if (!b.empty()) std::memcpy(tauMemVarPtr(h), b.data(), b.size());
  return h;
}

// What the cases work on, shared by the whole list. Members are initialised in the order they are
// declared, so dir has to come before the paths built from it.
struct World {
  zrtest::TempDir dir;
  Stage stage;
  zrtest::CaptureScript script;
  ZrWindow capture = 0;
  std::string text = dir.File("lines.txt"), missing = dir.File("missing.txt"), dib = dir.File("frame.bmp");
  // Blocks a case hands to its call, made before the failures start and
  // freed after each call.
  std::vector<MemVar> in;
  SiloId silo = 0;
  void Input(const Bytes& b) { in.push_back(Block(b)); }
  // Called after each run, once the live count has been compared. A case whose run frees its own
  // inputs must clear in or set silo to 0 itself, or the same block would be freed a second time
  // here.
  void FreeInputs() {
    for (MemVar h : in) tauFreeMemVar(h);
    in.clear();
    zrv2_ReleaseSilo(silo);
    silo = 0;
  }
  World() {
    script.file = zrtest::DibFile(zrtest::Frame24(33, 17));
    capture = stage.Capture(&script);
    // 15 bytes in three lines, the last one without a line break.
    rel::WriteBytes(text, rel::Text("one\r\ntwo\r\nthree"));
  }
};

// The cases hold references to w, so it must outlive the list. The names matter as well:
// TheCountdownsReachEveryExport picks the exports out of them, so an export counts as reached only
// if a name spells it out.
std::vector<Case> Cases(World& w) {
  std::vector<Case> v;
  // Memory blocks.
  for (int32_t size : {0, 1, 5000})
    for (int16_t plain : {0, 1})
      v.push_back({"tauAllocMemVar " + std::to_string(size) + (plain ? " plain" : " zeroed"),
                   [=] {
                     MemVar h = tauAllocMemVar(size, plain);
                     // Plain content is undefined: only the size and, zeroed, the zeros count.
                     Outcome r{h != 0, plain ? Bytes(size_t(tauMemVarSize(h))) : rel::BlockBytes(h)};
                     tauFreeMemVar(h);
                     return r;
                   },
                   NoBlock});
  Case freeing{"tauFreeMemVar, tauIsValidMemVar, tauMemVarPtr, tauMemVarSize",
               [&w] {
                 MemVar h = w.in[0];
                 // The block prepare makes has 64 bytes, so the weight of 1000 keeps the result of
                 // tauFreeMemVar apart from this sum.
                 Outcome r{tauIsValidMemVar(h) + tauMemVarSize(h) + (tauMemVarPtr(h) != nullptr), {}};
                 r.value += 1000 * tauFreeMemVar(h);
                 // The block is gone by now, so FreeInputs must not find its handle.
                 w.in.clear();
                 return r;
               },
               {}, [&w] { w.Input(Bytes(64)); }};
  freeing.frees = 1;
  v.push_back(freeing);
  v.push_back({"tauIsValidBuffer, tauMemCopy, tauCopyVar, tauCompareMemVars, tauVarPtr", [] {
                 // The bytes of b go into the outcome beside the return values, so a copy that
                 // differs between two runs shows even if the calls report the same.
                 Bytes a = rel::Text("abcdefgh"), b(8, 0);
                 tauMemCopy(b.data(), 1, a.data(), 2, 4);
                 tauCopyVar(b.data() + 5, a.data(), 3);
                 int64_t value = tauIsValidBuffer(b.data(), 8) + tauCompareMemVars(a.data(), b.data(), 8) * 10 +
                                 int64_t(tauVarPtr(42)) * 100;
                 return Outcome{value, b};
               }});
  v.push_back({"tauBStrHandle, tauMemVarToBstr, tauMemFreeSpace", [] {
                 // A BSTR laid out by hand: its length in bytes (4) as a 32-bit number, two UTF-16
                 // characters and a terminating zero. The address of a BSTR is that of its first
                 // character, hence data() + 4.
                 Bytes bstr = {4, 0, 0, 0, 'a', 0, 'b', 0, 0, 0};
                 uintptr_t var = uintptr_t(bstr.data() + 4);
                 uintptr_t h = tauBStrHandle(&var);
                 // Only whether a handle came back goes into the outcome, since the handle's own
                 // value may differ from run to run.
                 Outcome r{int64_t(h == uintptr_t(0)) + int64_t(var) + tauMemVarToBstr(1, 2) + tauMemFreeSpace(), {}};
#if !defined(_WIN32)
                 tauFreeMemVar(MemVar(h));  // natively only forgets the string's block
#endif
                 return r;
               }});

  // Motion.
  for (auto [width, height] : {std::pair{0, 0}, {7, 5}, {640, 480}})
    v.push_back({"zrv2_MD4InitMask " + std::to_string(width) + "x" + std::to_string(height),
                 [=] {
                   // Starts nonzero, so that a refused call which left it alone would count as
                   // having given a block and fail NoBlock.
                   MemVar mask = 77;
                   int16_t st = zrv2_MD4InitMask(width, height, 1, &mask);
                   Outcome r = Handed(mask);
                   r.value += 10 * st;
                   return r;
                 },
                 NoBlock});
  v.push_back({"zrv2_MD4MergeDibs, zrv2_MD4MotionIndex, zrv2_MD4MaskSize, zrv2_MD4ApplyFrame, zrv2_MD4CheckFlood",
               [&w] {
                 // In the order in which prepare adds them: the two frames, then the mask.
                 MemVar a = w.in[0], b = w.in[1], mask = w.in[2];
                 zrv2_MD4ApplyFrame(mask, 0, 0, 5000, 0, 5000);
                 MD4Record rec{};
                 rec.FrameA = a, rec.FrameB = b, rec.Mask = mask, rec.Tolerance = 3, rec.StatLimit = 10;
                 // A mark in each counter: after a refused merge they must still add up to 3 * 123
                 // = 369.
                 rec.CountAbove = rec.CountBelow = rec.CountWithin = 123;
                 for (int i = 0; i < 10; ++i) rec.Weights[i] = i * i;
                 rec.StopLimit = 1 << 30;
                 int16_t merged = zrv2_MD4MergeDibs(&rec);
                 Outcome r;
                 if (merged == 0) {
                   // Has to come before Handed, which frees the change map that rec still refers
                   // to.
                   int16_t indexed = zrv2_MD4MotionIndex(&rec);
                   r = Handed(rec.ChangeMap);
                   r.value = indexed + 10 * int64_t(rec.Index);
                 } else {
                   // A merge that did not get through gives status 1, no change map and counters
                   // as they were. The value -1 marks this outcome for the refused check below.
                   EXPECT_EQ(merged, 1);
                   EXPECT_EQ(rec.ChangeMap, 0u);
                   EXPECT_EQ(rec.CountAbove + rec.CountBelow + rec.CountWithin, 3u * 123);
                   r.value = -1;
                 }
                 int32_t mw = 0, mh = 0;
                 int16_t sized = zrv2_MD4MaskSize(mask, &mw, &mh);
                 EXPECT_EQ(sized + zrv2_MD4CheckFlood(0), 0);
                 // The mask was made for 21 x 9, so the sum is 21 * 100 + 9 = 2109. This holds
                 // after a refused merge as well.
                 EXPECT_EQ(mw * 100 + mh, 2109);
                 // Adds the 12 bytes from CountAbove on, so that the counting is compared between
                 // runs along with the change map.
                 r.bytes.insert(r.bytes.end(), reinterpret_cast<uint8_t*>(&rec.CountAbove),
                                reinterpret_cast<uint8_t*>(&rec.CountAbove) + 12);
                 return r;
               },
               [](const Outcome& r) { return r.value < 0; },
               [&w] {
                 Bytes fa = Dib24(21, 9), fb = fa;
                 // Starts behind the 40-byte BITMAPINFOHEADER, so the frames share their header
                 // and differ in bytes 40, 47, 54 and so on.
                 for (size_t i = 40; i < fb.size(); i += 7) fb[i] ^= 0x5A;
                 w.Input(fa);
                 w.Input(fb);
                 MemVar mask = 0;
                 zrv2_MD4InitMask(21, 9, 1, &mask);
                 // Kept with the frames, so that FreeInputs frees it after the call.
                 w.in.push_back(mask);
               }});

  // DIBs.
  v.push_back({"zrv2_DibSize", [&w] { return Outcome{zrv2_DibSize(w.in[0]), rel::BlockBytes(w.in[0])}; }, {},
               [&w] { w.Input(Dib24(10, 10)); }});
  for (bool duplicate : {true, false})
    v.push_back({duplicate ? "zrv2_MakeDuplicateDib" : "zrv2_DibCopy",
                 [=, &w] { return Handed(duplicate ? zrv2_MakeDuplicateDib(w.in[0]) : zrv2_DibCopy(w.in[0])); }, NoBlock,
                 [&w] {
                   Bytes d = Dib24(13, 6);
                   d.resize(d.size() + 30, 0x11);  // more block than DIB
                   w.Input(d);
                 }});

  // The clipboard and the capture window.
  const Bytes clip = Dib24(9, 4);
  // clip is captured by value, since the cases run after this function has returned and its locals
  // are gone.
  v.push_back({"zrv2_ClipboardIsEmpty, zrv2_EmptyClipboard, zrv2_VFWCanUseClipboard", [&w, clip] {
                 w.stage.PutDib(clip);
                 // Filled here because the sequence empties the clipboard. Each further result
                 // moves the earlier ones up by one decimal digit, so the four results stay in
                 // call order within the number.
                 int64_t value = zrv2_ClipboardIsEmpty(w.stage.Host());
                 value = 10 * value + zrv2_EmptyClipboard(w.stage.Host());
                 value = 10 * value + zrv2_ClipboardIsEmpty(w.stage.Host());
                 value = 10 * value + zrv2_VFWCanUseClipboard(w.stage.Host());
                 zrv2_EmptyClipboard(w.stage.Host());  // closes what the last call left open
                 return Outcome{value, {}};
               }});
  v.push_back({"zrv2_GetClipboardDib",
               [&w] {
                 Outcome r = Handed(zrv2_GetClipboardDib(w.stage.Host()));
                 // Checked for refused calls too: a failure part way through must not leave the
                 // clipboard open.
                 EXPECT_FALSE(w.stage.ClipboardOpen());
                 return r;
               },
               NoBlock, [&w, clip] { w.stage.PutDib(clip); }});
  // The braces fix the order: the call is made first, then the file is read.
  v.push_back({"zrv2_VfwSaveFileDib",
               [&w] { return Outcome{zrv2_VfwSaveFileDib(w.capture, w.dib.c_str()), rel::ReadBytes(w.dib)}; }});
  v.push_back({"zrv2_VfwGetFileDib", [&w] { return Handed(zrv2_VfwGetFileDib(w.capture, w.dib.c_str())); }, NoBlock});

  // Files.
  v.push_back({"intFileLines", [&w] { return Outcome{intFileLines(w.text.c_str()), {}}; },
               [](const Outcome& r) { return r.value == -1; }});
  v.push_back({"intFileExists, intFileSize, intFileCreate, intFileErase", [&w] {
                 int64_t value = intFileExists(w.text.c_str()) + 10 * intFileSize(w.text.c_str());
                 value += 1000 * (intFileCreate(w.missing.c_str()) + intFileExists(w.missing.c_str()));
                 value += 100000 * (intFileErase(w.missing.c_str()) + intFileExists(w.missing.c_str()));
                 return Outcome{value, {}};
               }});
  v.push_back({"intFileOpen, intFileRead, intFileSeek, intFileWrite, intFileClose", [&w] {
                 uint32_t f = intFileOpen(w.text.c_str(), 2, 0);
                 Bytes b(5);
                 int64_t value = (f != 0) + 10 * intFileSeek(f, 5) + 100 * intFileRead(f, b.data(), 5);
                 value += 1000 * (intFileSeek(f, 0) + intFileWrite(f, "ONE", 3) + intFileClose(f));
                 return Outcome{value, b};
               }});

  // System and module information.
  v.push_back({"exeGetFileVersion",
               [] {
                 // A file with a version where the build has one, the library itself otherwise.
                 std::string path = intFileExists("fixture_v1234.dll") ? "fixture_v1234.dll" : "zarvo2.dll";
                 char buffer[40];
                 // Filler, so that a buffer the call left alone reads as 39 spaces. The refused
                 // check wants an empty text, so a failed call has to have ended the string at its
                 // start.
                 std::memset(buffer, ' ', 39);
                 buffer[39] = 0;
                 int16_t st = exeGetFileVersion(path.c_str(), buffer);
                 return Outcome{st, rel::Text(buffer)};
               },
               // No room for the version information: no version text.
               [](const Outcome& r) { return r.value == 0 && r.bytes.empty(); }});
  v.push_back({"exeGetDllPath, zrv2_GetDllVersion, zrv2_OsType", [] {
                 char path[300], version[30];
                 std::memset(path, ' ', 299);
                 path[299] = 0;
                 std::memset(version, ' ', 29);
                 version[29] = 0;
#if defined(_WIN32)
                 // Loaded in every Win32 process, so the lookup does not depend on what the test
                 // itself loads.
                 const char* module = "kernel32.dll";
#else
                 const char* module = "libc.so.6";
#endif
                 int64_t value = exeGetDllPath(module, path) + 10 * zrv2_OsType();
                 zrv2_GetDllVersion(version);
                 Bytes b = rel::Text(path);
                 Bytes t = rel::Text(version);
                 b.insert(b.end(), t.begin(), t.end());
                 return Outcome{value, b};
               }});
  v.push_back({"zrv2_GetOSVersionInfo, zrv2_DiskFreeMB, zrv2_DiskFreeKB, zrv2_ZuluDif", [&w] {
                 // Pins the free space at 5 GiB, since the real figure could change between two
                 // runs and make their outcomes differ.
                 plat::seam::SetDiskFree(uint64_t(5) << 30);
                 int32_t p = 0, ma = 0, mi = 0, b = 0;
                 int64_t value = zrv2_GetOSVersionInfo(&p, &ma, &mi, &b) + p + ma + mi + b;
                 std::string root = w.dir.Path().string();
                 value += zrv2_DiskFreeMB(root.c_str()) + zrv2_DiskFreeKB(root.c_str()) + zrv2_ZuluDif();
                 return Outcome{value, {}};
               }});

  // The registry's own exports.
  Case release{"zrv2_ReleaseSilo, zrv2_SiloCount",
               [&w] {
                 SiloId id = w.silo;
                 int64_t value = zrv2_SiloCount() + 10 * zrv2_ReleaseSilo(id) + 100 * zrv2_SiloCount();
                 value += 1000 * zrv2_ReleaseSilo(id) + 1000000 * zrv2_ReleaseSilo(0);
                 // Leaves FreeInputs no container to release.
                 w.silo = 0;
                 return Outcome{value, {}};
               },
               {}, [&w] { EXPECT_EQ(zrv2_CreateSilo("gone", 5, 0, 2, &w.silo), ST_OK); }};
  release.frees = 2;  // the record and the image
  v.push_back(release);
  return v;
}

// Holds the clock and the tick count at fixed values, so that nothing derived from them differs
// between the reference run and the countdown.
class OtherExports : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::seam::SetTime(1234567890);
    plat::seam::SetTick(7);
  }
};

// Each case first runs with nothing failing, which gives the reference outcome, and then once per
// round of the countdown. The returned flag tells Countdown whether the round met a failure, and
// so whether a later allocation is still to be tried.
TEST_F(OtherExports, FailedAllocationsGiveTheDocumentedResult) {
  World w;
  for (const Case& c : Cases(w)) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const Outcome expected = c.run();
    w.FreeInputs();
    rel::Countdown([&](uint32_t n, bool allAfter) {
      c.prepare();
      // Taken after prepare, so that the inputs are counted, and compared before FreeInputs frees
      // them.
      const int64_t live = plat::seam::LiveBlocks();
      Outcome got;
      bool failed = rel::Injected(n, allAfter, [&] { got = c.run(); });
      EXPECT_EQ(plat::seam::LiveBlocks(), live - c.frees);
      w.FreeInputs();
      if (!failed) {
        EXPECT_EQ(got, expected);
      } else if (!(got == expected)) {
        // A call that got through after a refusal may give the same; any
        // other result must be the documented failure.
        if (!c.refused)
          ADD_FAILURE() << "refused an allocation it documents no failure for: " << got;
        else
          EXPECT_TRUE(c.refused(got)) << got;
      }
      return failed;
    });
  }
  EXPECT_EQ(zrv2_SiloCount(), 0);
}

// Every export of the library is reached by one of the countdowns: those
// above, the container calls and the three creating exports.
TEST_F(OtherExports, TheCountdownsReachEveryExport) {
  std::ifstream def(std::string(ZRV2_SOURCE_DIR) + "/exports/zarvo2.def");
  ASSERT_TRUE(def.good());
  std::set<std::string> exports;
  // Takes a line's first word if an equals sign follows it: "intFileSize = x" gives intFileSize,
  // while a line without the sign gives nothing.
  std::regex entry(R"(^\s*(\w+)\s*=)");
  for (std::string line; std::getline(def, line);) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) exports.insert(m[1]);
  }
  // Guards the loop at the end: if the pattern no longer fitted the file, the set would be almost
  // empty and the test would pass without checking much.
  ASSERT_GT(exports.size(), 70u);

  // These three run through CountdownCreating in alloc_failure_test.cpp, which has no list of
  // names to collect from.
  std::set<std::string> reached = {"zrv2_CreateSilo", "zrv2_HSLOToSilo", "zrv2_LoadSiloFile"};
  // Finds exports by prefix anywhere in a case's name: "zrv2_SetDataSize 150" gives the export
  // without its argument. An export with another prefix would be reported as not reached.
  std::regex name(R"(\b(zrv2_\w+|tau\w+|int\w+|exe\w+))");
  auto collect = [&](const std::string& text) {
    for (std::sregex_iterator i(text.begin(), text.end(), name), end; i != end; ++i) reached.insert((*i)[1]);
  };
  World w;
  // Only the names are used; no case runs here.
  for (const Case& c : Cases(w)) collect(c.name);
  zrtest::TempDir dir;
  // The shape changes the arguments in the names, not the exports, so a default one will do.
  for (const rel::Op& op : rel::ContainerOps(rel::Shape{}, dir)) collect(op.name);
  for (const std::string& e : exports) EXPECT_TRUE(reached.count(e)) << e << " is not under the countdown";
}
}  // namespace
