// The soak: containers created, filled, compressed, edited, saved, loaded,
// handed out, adopted and released in random order against a model of their
// contents, with the registry filled to its 99 slots again and again and now
// and then an allocation refused. At the end every container is released, and
// no slot and no block may be left.
//
// ZRV2_SOAK_SECONDS sets its length (default 10), ZRV2_SOAK_SEED its sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "reliability/support.h"
#include "support/container_model.h"
#include "support/tempdir.h"
#include "zarvo2/zarvo2.h"

namespace {
using rel::Bytes;

// Unset and empty both give the fallback; text that does not start with a number reads as 0, since
// atof reports no error.
double EnvNumber(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

using Model = zrtest::ContainerModel;

// Each operation calls the library and then makes the same change to model_, so the two can be
// compared at any moment. An ASSERT leaves just the method it stands in, so the test looks for a
// fatal failure after every step.
class Soak {
 public:
  explicit Soak(uint32_t seed) : rng_(seed) { source_ = rel::Content(300000, seed, 2); }

  // target_ starts at 99, drops to 10..39 at operation 1500, returns to 99 at 3000, and so on.
  // Below it a third of the steps create at once; above it half release. The remaining steps fall
  // through to the switch, whose values 13 to 15 just verify.
  void Step() {
    ++ops_;
    // The registry fills to its limit and drains again, over and over.
    if (ops_ % 1500 == 0) target_ = target_ == 99 ? 10 + Pick(30) : 99;
    const int live = int(model_.size());
    if (live < target_ && Pick(3) == 0) return Create();
    if (live == 99 && Pick(20) == 0) return Create();  // the full registry refuses
    if (live > target_ && Pick(2) == 0) return Release();
    // Everything below picks a live container through Any(), which needs at least one.
    if (live == 0) return Create();
    switch (Pick(16)) {
      case 0: return Fill();
      case 1: return Compression();
      case 2: case 3: return Write();
      case 4: return Insert();
      case 5: return Delete();
      case 6: return Resize();
      case 7: return Save();
      case 8: return Load();
      case 9: return Adopt();
      case 10: return HandOut();
      case 11: return Release();
      case 12: return Refused();
      default: return Verify(Any());
    }
  }

  void Finish() {
    while (!model_.empty()) {
      Verify(model_.begin()->first);
      ASSERT_EQ(zrv2_ReleaseSilo(model_.begin()->first), ST_OK);
      model_.erase(model_.begin());
    }
  }

  uint64_t ops_ = 0, created_ = 0, fullRefusals_ = 0, loads_ = 0, saves_ = 0, refusals_ = 0;

 private:
  // Gives 0..n-1; n must not be 0.
  uint32_t Pick(uint32_t n) { return uint32_t(rng_() % n); }
  int32_t Size() {
    // Mostly small, now and then several blocks of 32000.
    switch (Pick(8)) {
      case 0: return 0;
      case 1: return int32_t(Pick(3));
      case 2: case 3: case 4: return int32_t(Pick(400));
      case 5: case 6: return int32_t(Pick(9000));
      default: return int32_t(Pick(100000));
    }
  }
  // The start is drawn from 0..size-n, so the n bytes stay inside source_. The + 1 admits the last
  // start and keeps Pick's argument above 0.
  const uint8_t* Source(int32_t n) { return source_.data() + Pick(uint32_t(source_.size() - size_t(n) + 1)); }
  SiloId Any() {
    auto it = model_.begin();
    std::advance(it, Pick(uint32_t(model_.size())));
    return it->first;
  }
  // Containers with two segments, for the segment 1 operations.
  bool AnyWithSeg1(SiloId* id, Model** m) {
    *id = Any();
    *m = &model_[*id];
    // False makes the caller skip its turn. The model pointer stays good while other containers
    // come and go, because std::map does not move its elements.
    return (*m)->segs == 2;
  }

  void Create() {
    Model m;
    m.key = Pick(3) ? 0 : int32_t(1 + Pick(100000));
    m.segs = Pick(10) ? 2 : 1;
    // A value the library must leave alone when it refuses; the check after a full registry relies
    // on it.
    SiloId id = -5;
    StatusCode st = zrv2_CreateSilo("soak", m.key, 0, m.segs, &id);
    if (model_.size() == 99) {
      ASSERT_EQ(st, ST_REGISTRY_FULL);
      ASSERT_EQ(id, -5);
      ++fullRefusals_;
      return;
    }
    ASSERT_EQ(st, ST_OK);
    ++created_;
    if (m.segs == 2) {
      static const int16_t sizes[] = {7, 64, 1000, 32000};
      int16_t b = sizes[Pick(4)];
      // A negative block size asks for compressed storage, a positive one for plain; 32000 fits an
      // int16_t with either sign.
      ASSERT_EQ(zrv2_SetSegParms(id, m.key, 1, 0, Pick(2) ? int16_t(-b) : b), ST_OK);
    }
    model_[id] = m;
  }

  void Release() {
    SiloId id = Any();
    ASSERT_EQ(zrv2_ReleaseSilo(id), ST_OK);
    model_.erase(id);
    // Nothing is created in between, so the identifier just released must be unknown.
    ASSERT_EQ(zrv2_ReleaseSilo(id), ST_BAD_SILO);
  }

  void Fill() {
    SiloId id = Any();
    Model& m = model_[id];
    // Three in four fills of a two-segment container go to segment 1; segment 0 gets at most 299
    // bytes.
    int16_t seg = m.segs == 2 && Pick(4) ? 1 : 0;
    int32_t n = seg ? Size() : int32_t(Pick(300));
    const uint8_t* p = Source(n);
    ASSERT_EQ(zrv2_ReplaceData(id, m.key, p, n, seg, int16_t(Pick(2))), ST_OK);
    (seg ? m.seg1 : m.seg0).assign(p, p + n);
  }

  // Changes how segment 1 is stored but not what it holds, so the model stays as it is and a later
  // Verify shows whether the content survived.
  void Compression() {
    SiloId id;
    Model* m;
    if (!AnyWithSeg1(&id, &m)) return;
    ASSERT_EQ((Pick(2) ? zrv2_SetDataCprs : zrv2_SetDataCprs2)(id, m->key, 1, int16_t(Pick(2))), ST_OK);
  }

  void Write() {
    SiloId id;
    Model* m;
    if (!AnyWithSeg1(&id, &m)) return;
    int32_t old = int32_t(m->seg1.size());
    // The offset may lie up to 1999 bytes past the end: with 100 bytes stored it is 0..2099. The
    // call must still succeed and agree with the model's Write.
    int32_t at = int32_t(Pick(uint32_t(old + 2000))), n = int32_t(Pick(6000));
    const uint8_t* p = Source(n);
    ASSERT_EQ(zrv2_WriteData(id, m->key, 1, p, 0, n, at), ST_OK);
    m->Write(at, p, n);
  }

  void Insert() {
    SiloId id;
    Model* m;
    if (!AnyWithSeg1(&id, &m)) return;
    int32_t old = int32_t(m->seg1.size());
    int32_t at = int32_t(Pick(uint32_t(old + 500))), n = int32_t(Pick(3000));
    const uint8_t* p = Source(n);
    ASSERT_EQ(zrv2_InsertData(id, m->key, p, 0, n, 1, at), ST_OK);
    m->Insert(at, p, n);
  }

  void Delete() {
    SiloId id;
    Model* m;
    if (!AnyWithSeg1(&id, &m)) return;
    int32_t old = int32_t(m->seg1.size());
    // Start and length may both run past the end, and on an empty segment each is 0..9; all of
    // these must return ST_OK.
    int32_t at = int32_t(Pick(uint32_t(old + 10))), n = int32_t(Pick(uint32_t(old / 2 + 10)));
    ASSERT_EQ(zrv2_DeleteData(id, m->key, 1, at, n), ST_OK);
    m->Delete(at, n);
  }

  void Resize() {
    SiloId id;
    Model* m;
    if (!AnyWithSeg1(&id, &m)) return;
    // Two in three shrink the segment or keep its size; the others take a fresh size, which may
    // grow it.
    int32_t n = Pick(3) ? int32_t(Pick(uint32_t(m->seg1.size() + 1))) : Size();
    ASSERT_EQ(zrv2_SetDataSize(id, m->key, 1, n), ST_OK);
    m->Resize(n);
  }

  void Save() {
    SiloId id = Any();
    std::string path = dir_.File("soak" + std::to_string(Pick(8)) + ".slo");
    ASSERT_EQ(zrv2_SaveSiloFile(id, model_[id].key, path.c_str()), ST_OK);
    // A copy of the model as it was saved, since the container may be edited or released before
    // the file is loaded. With eight names, later saves replace earlier files and their entries.
    files_[path] = model_[id];
    ++saves_;
  }

  void Load() {
    if (files_.empty()) return;
    auto it = files_.begin();
    std::advance(it, Pick(uint32_t(files_.size())));
    // Three in four loads are whole (mode 0); the others are partial, mode 1 or 2.
    int16_t mode = int16_t(Pick(4) ? 0 : 1 + Pick(2));
    SiloId id = -5;
    StatusCode st = zrv2_LoadSiloFile(&id, 0, it->first.c_str(), mode);
    if (model_.size() == 99) {
      ASSERT_EQ(st, ST_REGISTRY_FULL);
      return;
    }
    // A partial load reads the descriptors whole, which a short file may not
    // hold after its segment 0 (an empty one, for one).
    const Model& saved = it->second;
    // Segment 0 takes its bytes, 4 more for each started block of 32000, and a final 4; an empty
    // one takes nothing. For 100 bytes that is 100 + 4 + 4 = 108. With two segments, mode 2 then
    // reads 68 + 32 = 100 bytes and mode 1 reads 208.
    int64_t stored0 = saved.seg0.empty() ? 0 : int64_t(saved.seg0.size()) + 4 * ((saved.seg0.size() + 31999) / 32000) + 4;
    int64_t reads = 68 + 16 * saved.segs + (mode == 1 ? stored0 : 0);
    if (mode && reads > int64_t(rel::ReadBytes(it->first).size())) {
      ASSERT_EQ(st, ST_FILE_READ);
      // A failed read must set the identifier to 0, not leave the -5.
      ASSERT_EQ(id, 0);
      return;
    }
    ASSERT_EQ(st, ST_OK) << "mode " << mode << ", " << it->second.segs << " segments, " << it->second.seg0.size() << "+"
                         << it->second.seg1.size() << " bytes";
    ++loads_;
    if (mode == 0) {
      model_[id] = it->second;
      return Verify(id);
    }
    // A partial load: the prefix, and in mode 1 segment 0.
    const Model& m = it->second;
    // One byte extra, so that an empty segment 0 still has a buffer to pass.
    Bytes b(m.seg0.size() + 1);
    ASSERT_EQ(zrv2_ReadData(id, m.key, 0, 0, int32_t(m.seg0.size()), b.data(), 0), mode == 1 ? ST_OK : ST_SEG_NOT_LOADED);
    if (mode == 1) {
      ASSERT_TRUE(std::equal(m.seg0.begin(), m.seg0.end(), b.begin()));
    }
    // A partly loaded container never enters model_, so it has to go here: the checks for a full
    // registry take model_.size() as the number of slots in use.
    ASSERT_EQ(zrv2_ReleaseSilo(id), ST_OK);
  }

  void Adopt() {
    SiloId id = Any();
    const Model m = model_[id];
    MemVar image = 0;
    ASSERT_EQ(zrv2_SiloToHSLO(id, m.key, &image), ST_OK);
    int32_t n = tauMemVarSize(image);
    MemVar copy = tauAllocMemVar(n, 1);
    ASSERT_NE(copy, 0u);
    // The container is adopted from a block of the test's own. The image handed out is not freed
    // here, unlike the blocks in HandOut.
    std::memcpy(tauMemVarPtr(copy), tauMemVarPtr(image), size_t(n));
    SiloId twin = -5;
    StatusCode st = zrv2_HSLOToSilo(copy, m.key, 0, &twin);
    if (model_.size() == 99) {
      ASSERT_EQ(st, ST_REGISTRY_FULL);
      // A refused adoption leaves the block with the caller; after a successful one the test must
      // not free it.
      tauFreeMemVar(copy);
      return;
    }
    ASSERT_EQ(st, ST_OK);
    model_[twin] = m;
    Verify(twin);
  }

  void HandOut() {
    SiloId id;
    Model* m;
    if (!AnyWithSeg1(&id, &m)) return;
    MemVar block = 0;
    int32_t size = -1;
    ASSERT_EQ(zrv2_SiloToHDta(id, m->key, 1, &block, &size), ST_OK);
    ASSERT_EQ(size_t(size), m->seg1.size());
    auto* p = static_cast<const uint8_t*>(tauMemVarPtr(block));
    ASSERT_TRUE(std::equal(m->seg1.begin(), m->seg1.end(), p));
    // Both blocks in this method belong to the caller, and one left unfreed would show in the
    // final block count.
    tauFreeMemVar(block);
    int32_t at = int32_t(Pick(uint32_t(m->seg1.size() + 1)));
    // A length of 0 asks for everything from the offset to the end; the offset may equal the size,
    // which leaves nothing to compare.
    ASSERT_EQ(zrv2_ReadDataHandle(id, m->key, 1, at, 0, &block), ST_OK);
    ASSERT_TRUE(std::equal(m->seg1.begin() + at, m->seg1.end(), static_cast<const uint8_t*>(tauMemVarPtr(block))));
    tauFreeMemVar(block);
  }

  // An edit with one of its allocations refused: either it went through, or
  // it changed nothing.
  void Refused() {
    SiloId id;
    Model* m;
    if (!AnyWithSeg1(&id, &m)) return;
    int32_t n = Size();
    const uint8_t* p = Source(n);
    int32_t at = int32_t(Pick(uint32_t(m->seg1.size() + 1)));
    StatusCode st = 0;
    // Refuses the first to fourth allocation, and half the time all later ones too. An insert that
    // makes fewer allocations simply succeeds. Injected disarms the refusal before it returns, so
    // Verify below can allocate.
    bool failed = rel::Injected(1 + Pick(4), Pick(2), [&] { st = zrv2_InsertData(id, m->key, p, 0, n, 1, at); });
    if (st == ST_OK) {
      m->seg1.insert(m->seg1.begin() + at, p, p + n);
    } else {
      // An error is accepted only if an allocation really was refused. The model is then left
      // alone, so Verify checks that the failed insert changed nothing.
      ASSERT_TRUE(failed);
      ASSERT_TRUE(st == ST_NO_MEMORY || st == ST_SHRINK_FAILED) << st;
      ++refusals_;
    }
    Verify(id);
  }

  // The identifier must already be in model_, as the lookup would otherwise add an empty model and
  // upset the count of live containers.
  void Verify(SiloId id) {
    const Model& m = model_[id];
    rel::View v = rel::Look(id, m.key);
    ASSERT_EQ(v.seg0Status, ST_OK);
    ASSERT_TRUE(v.seg0 == m.seg0);
    if (m.segs == 2) {
      ASSERT_EQ(v.seg1Status, ST_OK);
      ASSERT_EQ(v.seg1.size(), m.seg1.size());
      ASSERT_TRUE(v.seg1 == m.seg1) << "segment 1 of container " << id;
    }
  }

  std::mt19937 rng_;
  Bytes source_;
  std::map<SiloId, Model> model_;
  std::map<std::string, Model> files_;
  int target_ = 99;
  zrtest::TempDir dir_;
};

TEST(Soak, ContainersComeAndGoWithoutLeavingAnything) {
  const double seconds = EnvNumber("ZRV2_SOAK_SECONDS", 10);
  const uint32_t seed = uint32_t(EnvNumber("ZRV2_SOAK_SEED", 20240611));
  // Taken before the soak starts, so that blocks already live are not counted as left behind.
  const int64_t live = plat::seam::LiveBlocks();
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  {
    Soak soak(seed);
    while (elapsed() < seconds) {
      // The clock is read once per 100 steps, so the same seed gives the same draws but not always
      // the same number of operations.
      for (int i = 0; i < 100; ++i) {
        soak.Step();
        if (::testing::Test::HasFatalFailure()) FAIL() << "seed " << seed << ", operation " << soak.ops_;
      }
    }
    soak.Finish();
    std::printf("soak: %.1f s, %llu operations, %llu containers created, %llu refusals of the full registry, "
                "%llu saves, %llu loads, %llu refused allocations\n",
                elapsed(), (unsigned long long)soak.ops_, (unsigned long long)soak.created_,
                (unsigned long long)soak.fullRefusals_, (unsigned long long)soak.saves_,
                (unsigned long long)soak.loads_, (unsigned long long)soak.refusals_);
    // Shows that the run did reach 99 containers and was refused another; a very short run may not
    // get there.
    EXPECT_GT(soak.fullRefusals_, 0u);
  }
  EXPECT_EQ(zrv2_SiloCount(), 0);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
}
}  // namespace
