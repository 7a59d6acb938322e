// The calls on a live container that the allocation countdown runs, each
// with its arguments chosen from the container's shape, and the shapes.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reliability/support.h"
#include "support/tempdir.h"

namespace rel {
// What a call gave besides the container's state: its status and whatever it
// handed out (bytes read, a block's content, a file's content).
struct Result {
  // Compared with the twin's status rather than with ST_OK, so calls that are turned down for
  // their arguments can be in the list too.
  StatusCode status = 0;
  Bytes out;
  bool operator==(const Result&) const = default;
};

// A call that can be repeated: run is given the container's id and key, so the same Op works on
// the twin and on the fresh container of each round.
struct Op {
  Op(std::string n, std::function<Result(SiloId, int32_t)> r) : name(std::move(n)), run(std::move(r)) {}
  std::string name;  // the export, then its arguments
  std::function<Result(SiloId, int32_t)> run;
  // Looked at when the result differs from the twin's.
  std::set<StatusCode> allowed = {ST_NO_MEMORY};  // statuses a failed allocation may give
  // Empty for a call that has no such file, which skips the comparison.
  std::string file;                              // must stay as it was when the call fails
  // Runs outside the failures, before the container for the call is made or loaded.
  std::function<void()> prepare = [] {};         // before every call
};

// Gives no bytes when the block has no address. The length is what tauMemVarSize reports, which
// may be more than the content the block was made for.
inline Bytes BlockBytes(MemVar h) {
  auto* p = static_cast<const uint8_t*>(tauMemVarPtr(h));
  return p ? Bytes(p, p + tauMemVarSize(h)) : Bytes{};
}

// L, the size of segment 1, sets most arguments, so that calls land at the start, middle and end
// of the content and beyond it. The ops outlive this function, so their lambdas hold copies of its
// locals; only the source bytes are reached through a pointer.
inline std::vector<Op> ContainerOps(const Shape& s, const zrtest::TempDir& dir) {
  const int32_t L = s.seg1;
  std::vector<Op> ops;
  // Wraps a call that gives nothing but a status, leaving out empty.
  auto status = [](std::string name, std::function<StatusCode(SiloId, int32_t)> f, std::set<StatusCode> allowed = {}) {
    Op op{name, [f](SiloId id, int32_t key) { return Result{f(id, key), {}}; }};
    // Adds to the default set, so ST_NO_MEMORY stays allowed.
    op.allowed.insert(allowed.begin(), allowed.end());
    return op;
  };
  // The source bytes live as long as the test run: the ops copy from them.
  static std::vector<std::unique_ptr<const Bytes>> sources;
  // 3 * L + 50000 bytes cover the longest sources below, 3 * L / 2 + 5000 for zrv2_ReplaceData and
  // 40000 for zrv2_WriteData, even with L = 0. When the vector grows, the pointers move and the
  // buffers do not, so ops built earlier keep a valid source.
  sources.push_back(std::make_unique<const Bytes>(rel::Content(size_t(std::max(3 * L, 0) + 50000), 77, 2)));
  const uint8_t* from = sources.back()->data();

  // Whole-content operations.
  for (int16_t compress : {0, 1})
    for (int32_t n : {0, L / 2, L + 100, 3 * L / 2 + 5000})
      ops.push_back(status("zrv2_ReplaceData seg 1 size " + std::to_string(n) + " compress " + std::to_string(compress),
                           [=](SiloId id, int32_t key) { return zrv2_ReplaceData(id, key, from, n, 1, compress); },
                           {ST_SHRINK_FAILED}));
  for (int32_t n : {0, 5, 300})
    ops.push_back(status("zrv2_ReplaceData seg 0 size " + std::to_string(n),
                         [=](SiloId id, int32_t key) { return zrv2_ReplaceData(id, key, from, n, 0, 0); },
                         {ST_SHRINK_FAILED}));
  for (int16_t on : {0, 1}) {
    ops.push_back(status("zrv2_SetDataCprs " + std::to_string(on),
                         [=](SiloId id, int32_t key) { return zrv2_SetDataCprs(id, key, 1, on); }, {ST_SHRINK_FAILED}));
    ops.push_back(status("zrv2_SetDataCprs2 " + std::to_string(on),
                         [=](SiloId id, int32_t key) { return zrv2_SetDataCprs2(id, key, 1, on); }, {ST_SHRINK_FAILED}));
  }
  // Positioned edits.
  const std::pair<int32_t, int32_t> writes[] = {{0, 333}, {L / 2, 1}, {L / 2, 40000}, {L, 333}, {L + 77, 10}};
  // With L = 300 these are 333 bytes at 0 (longer than the content), 1 at 150, 40000 at 150 (far
  // past the end), 333 at 300 (right at the end) and 10 at 377, which starts 77 beyond the end.
  for (auto [at, n] : writes)
    ops.push_back(status("zrv2_WriteData seg 1 at " + std::to_string(at) + " length " + std::to_string(n),
                         [=](SiloId id, int32_t key) { return zrv2_WriteData(id, key, 1, from, 3, n, at); },
                         {ST_SHRINK_FAILED}));
  ops.push_back(status("zrv2_WriteData seg 0 length 20",
                       [=](SiloId id, int32_t key) { return zrv2_WriteData(id, key, 0, from, 0, 20, 0); },
                       {ST_SHRINK_FAILED}));
  const std::pair<int32_t, int32_t> inserts[] = {{0, 1}, {L / 2, 500}, {L, 7}, {L + 10, 500}};
  // With L = 300: 1 byte at 0, 500 at 150, 7 at the end and 500 at 310, which is 10 beyond the
  // end.
  for (auto [at, n] : inserts)
    ops.push_back(status("zrv2_InsertData at " + std::to_string(at) + " length " + std::to_string(n),
                         [=](SiloId id, int32_t key) { return zrv2_InsertData(id, key, from, 9, n, 1, at); },
                         {ST_SHRINK_FAILED}));
  const std::pair<int32_t, int32_t> deletes[] = {{0, 1}, {L / 2, L / 3 + 7}, {0, L}, {L / 3, L}};
  // With L = 300: 1 byte at 0, 107 at 150, the whole content, and 300 at 100, a range that reaches
  // 100 past the end. A refusal may also show as ST_BAD_BUFFER here, unlike in the other edits.
  for (auto [at, n] : deletes)
    ops.push_back(status("zrv2_DeleteData at " + std::to_string(at) + " length " + std::to_string(n),
                         [=](SiloId id, int32_t key) { return zrv2_DeleteData(id, key, 1, at, n); },
                         {ST_SHRINK_FAILED, ST_BAD_BUFFER}));
  // With L = 300 the sizes are 0, 150, 301 and 9600: emptied, halved, one byte longer and much
  // longer.
  for (int32_t n : {0, L / 2, L + 1, 2 * L + 9000})
    ops.push_back(status("zrv2_SetDataSize " + std::to_string(n),
                         [=](SiloId id, int32_t key) { return zrv2_SetDataSize(id, key, 1, n); }, {ST_SHRINK_FAILED}));
  ops.push_back(status("zrv2_SetSegParms", [](SiloId id, int32_t key) { return zrv2_SetSegParms(id, key, 1, 9, 100); }));

  // Reads and hand-outs.
  for (int16_t seg : {0, 1})
    ops.push_back(Op{"zrv2_ReadData seg " + std::to_string(seg), [=](SiloId id, int32_t key) {
                       // Segment 1 is read in its middle third, with L = 300 at 100 for 100 bytes;
                       // segment 0 is read whole.
                       int32_t q = seg ? L / 3 : 0, n = seg ? L / 3 : rel::ContentSize(id, key, 0);
                       // One byte more than is asked for. It goes into out with the rest, so a
                       // write past the end that the twin did not make would show.
                       Bytes b(size_t(n) + 1, 0xEE);
                       Result r{zrv2_ReadData(id, key, seg, q, n, b.data(), 1), {}};
                       if (r.status == ST_OK) r.out = b;
                       return r;
                     }});
  ops.push_back(Op{"zrv2_SiloToHDta", [](SiloId id, int32_t key) {
                     // Both outputs start nonzero, so that the zeros expected after ST_NO_MEMORY
                     // must have been written by the call.
                     MemVar block = 5;
                     int32_t size = 5;
                     Result r{zrv2_SiloToHDta(id, key, 1, &block, &size), {}};
                     if (r.status == ST_OK) {
                       // The block may be larger than the content (an empty one, on win32).
                       r.out = BlockBytes(block);
                       EXPECT_GE(r.out.size(), size_t(size));
                       // Cuts off what lies behind the content, whose bytes need not agree between
                       // two runs.
                       r.out.resize(size_t(size));
                       tauFreeMemVar(block);
                     } else if (r.status == ST_NO_MEMORY) {
                       EXPECT_EQ(block, 0u);
                       EXPECT_EQ(size, 0);
                     }
                     return r;
                   }});
  ops.push_back(Op{"zrv2_SiloToPDta", [=](SiloId id, int32_t key) {
                     // The call is given no length, so the buffer has to hold the whole segment.
                     Bytes b(size_t(rel::ContentSize(id, key, 1)) + 1);
                     Result r{zrv2_SiloToPDta(id, key, 1, b.data()), {}};
                     if (r.status == ST_OK) r.out = b;
                     return r;
                   }});
  const std::pair<int32_t, int32_t> handles[] = {{0, 0}, {L / 4, L / 2}};
  for (auto [at, n] : handles)
    ops.push_back(Op{"zrv2_ReadDataHandle at " + std::to_string(at) + " length " + std::to_string(n),
                     [=](SiloId id, int32_t key) {
                       MemVar block = 5;
                       Result r{zrv2_ReadDataHandle(id, key, 1, at, n, &block), {}};
                       if (r.status == ST_OK) {
                         r.out = BlockBytes(block);
                         tauFreeMemVar(block);
                       } else if (r.status == ST_NO_MEMORY) {
                         // Unlike zrv2_SiloToHDta, a refusal here leaves the caller's handle as it
                         // was.
                         EXPECT_EQ(block, 5u);
                       }
                       return r;
                     }});
  ops.push_back(status("zrv2_ReadSegBStr", [](SiloId id, int32_t key) { return zrv2_ReadSegBStr(id, key, 0, 0, 0, 0); }));
  ops.push_back(Op{"zrv2_GetSiloPfx and zrv2_VBGetPfxInfo", [](SiloId id, int32_t key) {
                     // The prefix takes the first 68 bytes and the information block the 36 after
                     // it.
                     Bytes b(68 + 36);
                     StatusCode a = zrv2_GetSiloPfx(id, key, b.data());
                     // The OR keeps a nonzero status of either call. A brace list is evaluated
                     // from left to right, so b is copied after the second call has filled its
                     // part.
                     return Result{StatusCode(a | zrv2_VBGetPfxInfo(id, key, b.data() + 68)), b};
                   }});
  ops.push_back(Op{"zrv2_VBGetSegInfo and zrv2_PfxStampString", [](SiloId id, int32_t key) {
                     // 16 bytes of segment information, then 21 for the stamp string.
                     Bytes b(16 + 21);
                     StatusCode a = zrv2_VBGetSegInfo(id, key, 1, b.data());
                     return Result{StatusCode(a | zrv2_PfxStampString(id, key, reinterpret_cast<char*>(b.data() + 16))), b};
                   }});
  ops.push_back(Op{"zrv2_SiloPtrAndSize", [](SiloId id, int32_t key) {
                     uintptr_t at = 0;
                     int32_t n = 0;
                     Result r{zrv2_SiloPtrAndSize(id, key, &at, &n), {}};
                     // Copies the image at once, since the address is of no use after the
                     // container is released.
                     if (r.status == ST_OK) r.out.assign(reinterpret_cast<uint8_t*>(at), reinterpret_cast<uint8_t*>(at) + n);
                     return r;
                   }});
  // Frees nothing itself, while the callers want the live block count unchanged, so handing out
  // the image must not add a block.
  ops.push_back(Op{"zrv2_SiloToHSLO and zrv2_GetHSLOPfx", [](SiloId id, int32_t key) {
                     MemVar image = 0;
                     Result r{zrv2_SiloToHSLO(id, key, &image), {}};
                     if (r.status == ST_OK) {
                       r.out.assign(68, 0);
                       // Replaces the first status, so the result is that of the last call made.
                       r.status = zrv2_GetHSLOPfx(image, 0, r.out.data());
                     }
                     return r;
                   }});

  // Files. A failed save keeps the file that was there.
  const std::string silo = dir.File("ops.slo"), data = dir.File("ops.dat"), source = dir.File("source.dat");
  const Bytes previous = Text("the previous file, which a failed save must keep");
  const Bytes fileBytes = rel::Content(9000, 5, 2);
  // Puts the three files back before each call. Otherwise a save that got through in one run would
  // leave its own output as the previous file of the next.
  auto resetFiles = [=] {
    rel::WriteBytes(silo, previous);
    rel::WriteBytes(data, previous);
    rel::WriteBytes(source, fileBytes);
  };
  // The file is read after the save, in the order of the brace list, so out holds what the save
  // left on disk.
  Op save{"zrv2_SaveSiloFile", [=](SiloId id, int32_t key) { return Result{zrv2_SaveSiloFile(id, key, silo.c_str()), rel::ReadBytes(silo)}; }};
  save.file = silo;
  save.prepare = resetFiles;
  ops.push_back(save);
  for (int32_t maxLength : {-1, 100}) {
    Op saveData{"zrv2_SaveDataFile max " + std::to_string(maxLength), [=](SiloId id, int32_t key) {
                  return Result{zrv2_SaveDataFile(id, key, 1, 0, data.c_str(), 10, maxLength), rel::ReadBytes(data)};
                }};
    saveData.file = data;
    saveData.prepare = resetFiles;
    saveData.allowed.insert(ST_BAD_BUFFER);  // its buffer's refusal has always shown as a buffer status
    ops.push_back(saveData);
  }
  const std::pair<int32_t, int32_t> ranges[] = {{0, -1}, {100, 5000}};
  // The source has 9000 bytes, so the second range, 100 to 5100, lies inside it.
  for (auto [at, n] : ranges)
    for (int16_t compress : {0, 1}) {
      Op load = status("zrv2_LoadDataFile from " + std::to_string(at) + " length " + std::to_string(n) + " compress " +
                           std::to_string(compress),
                       [=](SiloId id, int32_t key) { return zrv2_LoadDataFile(id, key, source.c_str(), 1, at, n, 0, compress); },
                       {ST_SHRINK_FAILED});
      // This file is only the input of the call, and a failed load must leave it alone as well.
      load.file = source;
      load.prepare = resetFiles;
      ops.push_back(load);
    }
  return ops;
}

// Five shapes, each with c false and true, and two more make 12. Each runs the 52 calls of
// ContainerOps under its own countdown, so one more shape adds 52 countdowns.
inline std::vector<Shape> Shapes() {
  std::vector<Shape> v;
  for (bool c : {false, true}) {
    v.push_back({0, 0, 32000, c});
    v.push_back({5, 1, 64, c});
    v.push_back({40, 300, 7, c});
    v.push_back({0, 5000, 64, c});
    v.push_back({300, 70000, 32000, c});
  }
  v.push_back({12, 5000, 7, true, 4711, 0});
  v.push_back({0, 40000, 200, true, 0, 1});  // nothing codes: every block stays plain
  return v;
}

}  // namespace rel
