// Every export under failing allocations: the 1st, 2nd, ... allocation of the
// call fails (once alone, once with every later one failing too) until the
// call gets through. A failed call must give its documented status, leave the
// container (prefix and both segments, as the host reads them), the registry
// and the files as they were, and leak no block; the call that gets through
// must give exactly what the same call gives without any failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "reliability/container_ops.h"
#include "reliability/support.h"
#include "support/tempdir.h"
#include "zarvo2/zarvo2.h"

namespace {
using rel::Bytes;
using rel::Op;
using rel::Result;
using rel::Shape;

class AllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creations and stamps must not differ between a call and its twin.
    plat::seam::SetTime(1234567890);
    plat::seam::SetTick(0x00C0FFEE);
  }
  void TearDown() override { EXPECT_EQ(zrv2_SiloCount(), 0); }
  zrtest::TempDir dir_;
};

// ---- exports that work on a live container ----------------------------------

void RunOps(const std::vector<Shape>& shapes, const zrtest::TempDir& dir) {
  for (const Shape& shape : shapes) {
    for (const Op& op : rel::ContainerOps(shape, dir)) {
      SCOPED_TRACE(op.name + " on " + rel::Describe(shape));
      // The twin: the same call on the same container, with nothing failing.
      op.prepare();
      SiloId twin = rel::Make(shape);
      const Result expected = op.run(twin, shape.key);
      const rel::View expectedView = rel::Look(twin, shape.key);
      zrv2_ReleaseSilo(twin);

      rel::Countdown([&](uint32_t n, bool allAfter) {
        op.prepare();
        SiloId id = rel::Make(shape);
        const rel::View before = rel::Look(id, shape.key);
        const Bytes fileBefore = op.file.empty() ? Bytes{} : rel::ReadBytes(op.file);
        const int64_t live = plat::seam::LiveBlocks();
        Result got;
        bool failed = rel::Injected(n, allAfter, [&] { got = op.run(id, shape.key); });
        EXPECT_EQ(plat::seam::LiveBlocks(), live);
        if (got.status == expected.status && got == expected) {
          // Through, perhaps past a refusal it could do without (a shrink).
          rel::View v = rel::Look(id, shape.key);
          EXPECT_EQ(v, expectedView) << rel::Diff(v, expectedView);
        } else {
          EXPECT_TRUE(failed) << "status " << got.status << ", expected " << expected.status;
          EXPECT_TRUE(op.allowed.count(got.status)) << "status " << got.status;
          rel::View v = rel::Look(id, shape.key);
          EXPECT_EQ(v, before) << rel::Diff(v, before);
          if (!op.file.empty()) {
            EXPECT_TRUE(rel::ReadBytes(op.file) == fileBefore) << op.file;
          }
        }
        zrv2_ReleaseSilo(id);
        return failed;
      });
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST_F(AllocationFailure, ContainerExportsLeaveTheContainerAsItWas) { RunOps(rel::Shapes(), dir_); }

// Containers loaded in part hold no segment 1 bytes; whatever the calls do
// with them, a failure changes nothing either.
TEST_F(AllocationFailure, PartialContainersStayAsTheyWere) {
  Shape whole{20, 3000, 64, true};
  SiloId id = rel::Make(whole);
  std::string path = dir_.File("partial.slo");
  ASSERT_EQ(zrv2_SaveSiloFile(id, 0, path.c_str()), ST_OK);
  zrv2_ReleaseSilo(id);
  for (int16_t mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    for (const Op& op : rel::ContainerOps(whole, dir_)) {
      SCOPED_TRACE(op.name);
      op.prepare();
      SiloId twin = 0;
      ASSERT_EQ(zrv2_LoadSiloFile(&twin, 0, path.c_str(), mode), ST_OK);
      const Result expected = op.run(twin, 0);
      const rel::View expectedView = rel::Look(twin, 0);
      zrv2_ReleaseSilo(twin);
      rel::Countdown([&](uint32_t n, bool allAfter) {
        op.prepare();
        SiloId part = 0;
        EXPECT_EQ(zrv2_LoadSiloFile(&part, 0, path.c_str(), mode), ST_OK);
        const rel::View before = rel::Look(part, 0);
        const int64_t live = plat::seam::LiveBlocks();
        Result got;
        bool failed = rel::Injected(n, allAfter, [&] { got = op.run(part, 0); });
        EXPECT_EQ(plat::seam::LiveBlocks(), live);
        if (got == expected) {
          EXPECT_EQ(rel::Look(part, 0), expectedView);
        } else {
          EXPECT_TRUE(failed) << got.status;
          EXPECT_TRUE(op.allowed.count(got.status)) << got.status;
          EXPECT_EQ(rel::Look(part, 0), before);
        }
        zrv2_ReleaseSilo(part);
        return failed;
      });
    }
  }
}

// ---- creating exports --------------------------------------------------------

// A creating call under the countdown: a failure leaves the registry's slots
// as they were and reports id 0, except that a failure to get the record
// itself consumes no identifier and leaves the out id alone. prepare runs
// before each call, outside the failures; refused(status) after a failed one.
struct Creating {
  std::function<StatusCode(SiloId*)> create;
  std::function<void()> prepare = [] {};
  std::function<void()> refused = [] {};
};

void CountdownCreating(const rel::View& expected, int32_t key, const Creating& c) {
  rel::Countdown([&](uint32_t n, bool allAfter) {
    c.prepare();
    const rel::Registry before = rel::TakeRegistry();
    const int64_t live = plat::seam::LiveBlocks();
    SiloId id = -7;
    StatusCode st = 0;
    bool failed = rel::Injected(n, allAfter, [&] { st = c.create(&id); });
    if (!failed) {
      EXPECT_EQ(st, ST_OK);
      EXPECT_GT(id, 0);
      EXPECT_EQ(rel::Look(id, key), expected);
      zrv2_ReleaseSilo(id);
      return false;
    }
    EXPECT_EQ(st, ST_NO_MEMORY);
    rel::Registry after = rel::TakeRegistry();
    EXPECT_TRUE(after.blocks == before.blocks);
    // The record is the first block the creating frame asks for.
    if (n == 1) {
      EXPECT_EQ(after.counter, before.counter);
      EXPECT_EQ(id, -7);
    } else {
      // The identifier went to the record, which the failure released.
      EXPECT_EQ(after.counter, before.counter + 1);
      EXPECT_EQ(id, 0);
    }
    EXPECT_EQ(plat::seam::LiveBlocks(), live);
    c.refused();
    return true;
  });
}

TEST_F(AllocationFailure, CreateSiloLeavesTheRegistryAsItWas) {
  for (const char* name : {"cam", "  front   dr ", "abcdefgh"})
    for (int16_t segs : {1, 2}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(segs) + " segments");
      SiloId twin = 0;
      ASSERT_EQ(zrv2_CreateSilo(name, 99, 5, segs, &twin), ST_OK);
      const rel::View expected = rel::Look(twin, 99);
      zrv2_ReleaseSilo(twin);
      CountdownCreating(expected, 99, {[&](SiloId* id) { return zrv2_CreateSilo(name, 99, 5, segs, id); }});
    }
}

// An image block as the host hands it in: a copy of a live container's image,
// perhaps after a 4-byte count, perhaps without its trailer.
Bytes ImageOf(SiloId id, int32_t key) {
  uintptr_t at = 0;
  int32_t n = 0;
  EXPECT_EQ(zrv2_SiloPtrAndSize(id, key, &at, &n), ST_OK);
  return Bytes(reinterpret_cast<uint8_t*>(at), reinterpret_cast<uint8_t*>(at) + n);
}
MemVar HostBlock(const Bytes& image, bool withCount, bool withoutTrailer) {
  size_t n = image.size() - (withoutTrailer ? 4 : 0);
  MemVar h = tauAllocMemVar(int32_t(n + (withCount ? 4 : 0)), 1);
  auto* p = static_cast<uint8_t*>(tauMemVarPtr(h));
  if (withCount) {
    zr::Wr32(p, uint32_t(n));
    p += 4;
  }
  std::memcpy(p, image.data(), n);
  return h;
}

TEST_F(AllocationFailure, AdoptingAnImageLeavesTheBlockTheCallers) {
  for (const Shape& shape : {Shape{30, 5000, 64, true, 321}, Shape{0, 300, 7, false}, Shape{9, 0}}) {
    SiloId source = rel::Make(shape);
    const Bytes image = ImageOf(source, shape.key);
    zrv2_ReleaseSilo(source);
    for (int16_t mode : {0, 1, 2})
      for (int form = 0; form < 3; ++form) {
        bool withCount = form == 1, withoutTrailer = form == 2;
        SCOPED_TRACE(rel::Describe(shape) + ", mode " + std::to_string(mode) + ", form " + std::to_string(form));
        MemVar twinBlock = HostBlock(image, withCount, withoutTrailer);
        SiloId twin = 0;
        ASSERT_EQ(zrv2_HSLOToSilo(twinBlock, shape.key, mode, &twin), ST_OK);
        const rel::View expected = rel::Look(twin, shape.key);
        zrv2_ReleaseSilo(twin);

        MemVar block = 0;
        Bytes blockBytes;
        Creating c{[&](SiloId* id) { return zrv2_HSLOToSilo(block, shape.key, mode, id); }};
        c.prepare = [&] {
          block = HostBlock(image, withCount, withoutTrailer);
          blockBytes = rel::BlockBytes(block);
        };
        // A refused block stays the caller's, whole.
        c.refused = [&] {
          EXPECT_TRUE(rel::BlockBytes(block) == blockBytes);
          tauFreeMemVar(block);
        };
        CountdownCreating(expected, shape.key, c);
      }
  }
}

TEST_F(AllocationFailure, LoadingAFileLeavesTheRegistryAsItWas) {
  std::string path = dir_.File("load.slo");
  for (const Shape& shape : {Shape{30, 70000, 32000, true}, Shape{4, 300, 7, false, 55}}) {
    SiloId source = rel::Make(shape);
    ASSERT_EQ(zrv2_SaveSiloFile(source, shape.key, path.c_str()), ST_OK);
    zrv2_ReleaseSilo(source);
    const Bytes file = rel::ReadBytes(path);
    for (int16_t mode : {0, 1, 2}) {
      SCOPED_TRACE(rel::Describe(shape) + ", mode " + std::to_string(mode));
      SiloId twin = 0;
      ASSERT_EQ(zrv2_LoadSiloFile(&twin, 0, path.c_str(), mode), ST_OK);
      const rel::View expected = rel::Look(twin, shape.key);
      zrv2_ReleaseSilo(twin);
      CountdownCreating(expected, shape.key, {[&](SiloId* id) { return zrv2_LoadSiloFile(id, 0, path.c_str(), mode); }});
      EXPECT_TRUE(rel::ReadBytes(path) == file);
    }
  }
}
}  // namespace
