// Edits: a sequence of container calls read from the input (whole-content
// stores, positioned writes, inserts, deletes, resizes, compression switches,
// block sizes, saves and loads, hand-outs and adoptions, data files), each
// perhaps with one or all of its allocations refused from the n-th on.
// Property: every call that gets through leaves exactly what a model of the
// two segments says, in the storage mode the model says; every refused call
// gives a documented status and leaves the container as it was; every
// container reads the same whole, by ranges and handed out. Nothing leaks.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "fuzz/examine.h"
#include "fuzz/fuzz_targets.h"
#include "tests/support/container_model.h"

namespace zrfuzz {
namespace {
using Model = zrtest::ContainerModel;

bool Usable(int16_t b) { return b != 0 && b != -32768; }

class Run {
 public:
  Run(const uint8_t* data, size_t size) : in_(data, size) {
    for (int i = 0; i < 256; ++i) source_.push_back(uint8_t(i * 37 + (i >> 3)));
  }
  ~Run() {
    for (auto& [id, m] : silos_) zrv2_ReleaseSilo(id);
  }

  const char* Go() {
    for (int steps = 0; steps < 40 && in_.Left(); ++steps) ZF_TRY(Step());
    for (auto& [id, m] : silos_) ZF_TRY(Check(id, true));
    return nullptr;
  }

 private:
  // Content for a call: bytes of the input, or a repeating pattern that codes.
  // It lies in a block, as a host's array would lie in its memory.
  const uint8_t* Content(int32_t n) {
    content_ = std::make_unique<Buffer>(size_t(n));
    contentSize_ = size_t(n);
    const uint8_t kind = in_.U8();
    for (int32_t i = 0; i < n; ++i)
      (*content_)[size_t(i)] = kind & 1 ? source_[size_t(i / (1 + kind % 9)) % 256] : uint8_t(in_.Left() ? in_.U8() : i);
    return content_->data();
  }
  // Now and then more than one block of the default 32000.
  int32_t Size() { return int32_t(in_.Small(in_.U8() % 8 == 0 ? 70000 : in_.U8() & 1 ? 5000 : 500)); }

  SiloId Pick() {
    if (silos_.empty()) return 0;
    auto it = silos_.begin();
    std::advance(it, in_.Small(uint32_t(silos_.size())));
    return it->first;
  }

  const char* Create() {
    if (silos_.size() >= 3) return nullptr;
    Model m;
    m.segs = in_.Small(8) ? 2 : 1;
    SiloId id = 0;
    ZF_CHECK(zrv2_CreateSilo("edits", 0, 0, m.segs, &id) == ST_OK);
    silos_[id] = m;
    return nullptr;
  }

  // Reads the container and compares it with its model.
  const char* Check(SiloId id, bool everyWay) {
    const Model& m = silos_[id];
    Seen s;
    if (everyWay) {
      ZF_TRY(Examine(id, 0, 0, &s));
    } else {
      s.prefix.assign(68, 0);
      ZF_CHECK(zrv2_GetSiloPfx(id, 0, s.prefix.data()) == ST_OK);
      Buffer b(m.seg0.size() + 1);
      ZF_CHECK(zrv2_ReadData(id, 0, 0, 0, int32_t(m.seg0.size()), b.data(), 0) == ST_OK);
      s.seg0 = b.Copy(m.seg0.size());
      if (m.segs == 2) {
        Buffer c(m.seg1.size() + 1);
        s.st1 = zrv2_ReadData(id, 0, 1, 0, int32_t(m.seg1.size()), c.data(), 0);
        s.seg1 = c.Copy(m.seg1.size());
      }
    }
    ZF_CHECK(s.seg0 == m.seg0);
    ZF_CHECK(zr::Rd32s(s.prefix.data() + 36 + 8) == int32_t(m.seg0.size()));
    if (m.segs == 2) {
      ZF_CHECK(s.st1 == ST_OK);
      ZF_CHECK(zr::Rd32s(s.prefix.data() + 52 + 8) == int32_t(m.seg1.size()));
      ZF_CHECK(s.seg1 == m.seg1);
      const int16_t b = BlockSizeOf(s, 1);
      ZF_CHECK((b < 0) == m.compressed);
      ZF_CHECK((b < 0 ? -int32_t(b) : int32_t(b)) == m.blockSize || (b == -32768 && m.blockSize == -32768));
    }
    return nullptr;
  }

  // The state a refused call must leave: the container as the host reads it.
  Bytes Snapshot(SiloId id) {
    const Model& m = silos_[id];
    (void)zrv2_SiloPtrAndSize(id, 0, nullptr, nullptr);  // data offsets brought up to date, as a save does
    Bytes s(68);
    zrv2_GetSiloPfx(id, 0, s.data());
    Buffer a(m.seg0.size() + 1), b(m.seg1.size() + 1);
    s.push_back(uint8_t(zrv2_ReadData(id, 0, 0, 0, int32_t(m.seg0.size()), a.data(), 0)));
    if (m.segs == 2) s.push_back(uint8_t(zrv2_ReadData(id, 0, 1, 0, int32_t(m.seg1.size()), b.data(), 0)));
    const Bytes x = a.Copy(m.seg0.size() + 1), y = b.Copy(m.seg1.size() + 1);
    s.insert(s.end(), x.begin(), x.end());
    s.insert(s.end(), y.begin(), y.end());
    return s;
  }

  const char* Step() {
    expected_ = 0;
    const uint8_t op = in_.U8();
    if (silos_.empty() || op % 19 == 0) return Create();
    const SiloId id = Pick();
    Model& m = silos_[id];
    // Now and then the call's allocations are refused from the n-th on.
    const uint8_t faults = in_.U8();
    const uint32_t failAt = faults & 0x80 ? 1 + faults % 6 : 0;
    const bool allAfter = faults & 0x40;

    Model next = m;
    StatusCode st = 0;
    bool gone = false;  // the call replaced the container by another
    std::string path = Scratch::File("edits.slo");
    const Bytes before = Snapshot(id);
    content_.reset();
    const int64_t live = plat::seam::LiveBlocks();
    auto call = [&](auto&& f) {
      plat::seam::FailAllocation(failAt, allAfter);
      st = f();
      plat::seam::FailAllocation(0);
    };
    const int16_t seg1 = m.segs == 2 ? 1 : 0;
    switch (op % 19) {
      case 1: case 2: {  // a whole new segment 1
        if (!seg1) break;
        int32_t n = Size();
        const uint8_t* p = Content(n);
        bool compress = op & 0x20;
        call([&] { return zrv2_ReplaceData(id, 0, p, n, 1, compress); });
        next.seg1.assign(p, p + n);
        next.compressed = compress;
        if (!Usable(m.blockSize)) next = m, Expect(ST_BAD_SIZE);
        break;
      }
      case 3: {  // segment 0
        int32_t n = int32_t(in_.Small(2000));
        const uint8_t* p = Content(n);
        call([&] { return op & 0x20 ? zrv2_ReplaceData(id, 0, p, n, 0, 0) : zrv2_WriteData(id, 0, 0, p, 0, n, 0); });
        next.seg0.assign(p, p + n);
        if (n > 0 && !Usable(m.blockSize0)) next = m, Expect(ST_BAD_SIZE);
        break;
      }
      case 4: case 5: {  // a positioned write
        if (!seg1) break;
        int32_t at = int32_t(in_.Small(uint32_t(m.seg1.size()) + 3000)), n = int32_t(in_.Small(9000));
        if (op & 0x20) n = -n;
        const uint8_t* p = Content(std::max(n, 0));
        call([&] { return zrv2_WriteData(id, 0, 1, p, 0, n, at); });
        if (n > 0) {
          next.Write(at, p, n);
          if (!Usable(m.blockSize) && (m.compressed || size_t(at) + n > m.seg1.size())) next = m, Expect(ST_BAD_SIZE);
        }
        break;
      }
      case 6: case 7: {  // an insert
        if (!seg1) break;
        int32_t at = int32_t(in_.Small(uint32_t(m.seg1.size()) + 1000)), n = int32_t(in_.Small(5000));
        const uint8_t* p = Content(n);
        call([&] { return zrv2_InsertData(id, 0, p, 0, n, 1, at); });
        next.Insert(at, p, n);
        if (!Usable(m.blockSize)) next = m, Expect(ST_BAD_SIZE);
        break;
      }
      case 8: {  // a delete
        if (!seg1) break;
        const int32_t old = int32_t(m.seg1.size());
        int32_t at = int32_t(in_.Small(uint32_t(old) + 10)), n = int32_t(in_.Small(uint32_t(old) + 10));
        call([&] { return zrv2_DeleteData(id, 0, 1, at, n); });
        if (at < old && n > 0) {
          next.Delete(at, n);
          if (!Usable(m.blockSize) && m.compressed && !next.seg1.empty()) next = m, Expect(ST_BAD_SIZE);
        }
        break;
      }
      case 9: {  // a new size
        if (!seg1) break;
        int32_t n = in_.U8() & 1 ? int32_t(in_.Small(uint32_t(m.seg1.size()) + 1)) : Size();
        call([&] { return zrv2_SetDataSize(id, 0, 1, n); });
        next.Resize(n);
        if (!Usable(m.blockSize) && n != 0) next = m, Expect(ST_BAD_SIZE);
        break;
      }
      case 10: {  // a compression switch
        if (!seg1) break;
        bool on = op & 0x20;
        call([&] { return (op & 0x40 ? zrv2_SetDataCprs2 : zrv2_SetDataCprs)(id, 0, 1, on); });
        // An empty plain segment stays plain, and so does one whose block
        // size of 0 cuts no blocks; a switch stores the content anew.
        if (on != m.compressed && (m.compressed || (!m.seg1.empty() && m.blockSize != 0))) {
          next.compressed = on;
          if (!Usable(m.blockSize)) next = m, Expect(ST_BAD_SIZE);
        }
        break;
      }
      case 11: {  // tag and block size
        int16_t seg = int16_t(in_.U8() & 1);
        static const int16_t kSizes[] = {1, 2, 3, 7, 64, 500, 32000, 32767, -5, -64, -32767, 0, -32768};
        int16_t b = kSizes[in_.Small(13)];
        call([&] { return zrv2_SetSegParms(id, 0, seg, int16_t(in_.U8()), b); });
        if (seg == 1 && seg1 && m.seg1.empty()) {
          next.blockSize = b == -32768 ? b : int16_t(b < 0 ? -b : b);
          next.compressed = b < 0;
        }
        if (seg == 0 && m.seg0.empty()) next.blockSize0 = b;
        break;
      }
      case 12: {  // saved, and loaded again in its place
        call([&] { return zrv2_SaveSiloFile(id, 0, path.c_str()); });
        if (st != ST_OK) break;
        SiloId loaded = 0;
        call([&] { return zrv2_LoadSiloFile(&loaded, 0, path.c_str(), 0); });
        if (st != ST_OK) break;
        ZF_CHECK(loaded != 0);
        silos_[loaded] = m;
        ZF_TRY(Check(loaded, true));
        gone = true;
        break;
      }
      case 13: {  // handed out, and a copy adopted in its place
        MemVar image = 0;
        ZF_CHECK(zrv2_SiloToHSLO(id, 0, &image) == ST_OK);
        MemVar copy = BlockOf(BytesOf(image));
        ZF_CHECK(copy != 0);
        SiloId adopted = 0;
        call([&] { return zrv2_HSLOToSilo(copy, 0, 0, &adopted); });
        if (st != ST_OK) {
          tauFreeMemVar(copy);
          break;
        }
        silos_[adopted] = m;
        ZF_TRY(Check(adopted, true));
        gone = true;
        break;
      }
      case 14: {  // segment 1 from a data file
        if (!seg1) break;
        const uint8_t* p = Content(int32_t(in_.Small(6000)));
        const Bytes file(p, p + contentSize_);
        std::string data = Scratch::File("edits.dat");
        if (!WriteBytes(data, file)) break;
        int32_t from = int32_t(in_.Small(uint32_t(file.size()) + 1));
        int32_t n = in_.U8() & 1 ? -1 : int32_t(in_.Small(uint32_t(file.size() - size_t(from)) + 1));
        bool compress = op & 0x20;
        call([&] { return zrv2_LoadDataFile(id, 0, data.c_str(), 1, from, n, 0, compress); });
        size_t count = n < 0 ? file.size() - size_t(from) : size_t(n);
        if (count > 0) {
          next.seg1.assign(file.begin() + from, file.begin() + from + count);
          next.compressed = compress;
          if (!Usable(m.blockSize)) next = m, Expect(ST_BAD_SIZE);
        }
        break;
      }
      case 15: {  // segment 1 into a data file, over what it held
        std::string data = Scratch::File("edits.out");
        Bytes old(in_.Small(3000), 0x77);
        if (!WriteBytes(data, old)) break;
        int32_t at = int32_t(in_.Small(4000));
        call([&] { return zrv2_SaveDataFile(id, 0, 0, 0, data.c_str(), at, -1); });
        if (st == ST_OK) {
          Bytes want = old;
          const Bytes& content = seg1 ? m.seg1 : Bytes{};
          if (!content.empty()) {
            if (want.size() < size_t(at) + content.size()) want.resize(size_t(at) + content.size(), 0);
            std::copy(content.begin(), content.end(), want.begin() + at);
          }
          std::FILE* f = std::fopen(data.c_str(), "rb");
          ZF_CHECK(f != nullptr);
          Bytes got(want.size() + 1);
          size_t n = std::fread(got.data(), 1, got.size(), f);
          std::fclose(f);
          got.resize(n);
          ZF_CHECK(got == want);
        }
        break;
      }
      case 16: {  // a partial load of the saved container
        if ((st = zrv2_SaveSiloFile(id, 0, path.c_str())) != ST_OK) {
          ZF_CHECK(FileStatus(st) && ScratchFailing());
          break;
        }
        SiloId part = 0;
        int16_t mode = int16_t(1 + (op & 1));
        call([&] { return zrv2_LoadSiloFile(&part, 0, path.c_str(), mode); });
        if (st == ST_OK) {
          Seen s;
          const char* why = Examine(part, 0, mode, &s);
          zrv2_ReleaseSilo(part);
          ZF_TRY(why);
          if (mode == 1) ZF_CHECK(s.seg0 == m.seg0);
        }
        // An empty container ends within the descriptors a partial load reads.
        if (st == ST_FILE_READ) st = 0;
        break;
      }
      default: {  // reads
        ZF_TRY(Check(id, true));
        break;
      }
    }
    if (st != ST_OK) {
      // Refused: the documented statuses, and nothing changed.
      bool refusedAllocation = failAt != 0 && (st == ST_NO_MEMORY || st == ST_SHRINK_FAILED || st == ST_BAD_BUFFER);
      // A file call may also be refused by the machine (a full scratch space).
      ZF_CHECK(refusedAllocation || st == expected_ || (FileStatus(st) && ScratchFailing()));
      ZF_CHECK(Snapshot(id) == before);
      ZF_CHECK(plat::seam::LiveBlocks() == live + (content_ ? 1 : 0));  // the call's content is a block
      plat::seam::TakeMessages();
      return Check(id, false);
    }
    ZF_CHECK(expected_ == 0);  // the model expected a refusal
    if (gone) {
      zrv2_ReleaseSilo(id);
      silos_.erase(id);
      return nullptr;
    }
    m = next;
    plat::seam::TakeMessages();
    return Check(id, false);
  }

  // The model expects the call to be refused with this status.
  void Expect(StatusCode want) { expected_ = want; }

  Reader in_;
  Bytes source_;
  std::unique_ptr<Buffer> content_;
  size_t contentSize_ = 0;
  std::map<SiloId, Model> silos_;
  StatusCode expected_ = 0;
};
}  // namespace

const char* Edits(const uint8_t* data, size_t size) {
  Begin();
  const int32_t count = zrv2_SiloCount();
  const int64_t live = plat::seam::LiveBlocks();
  {
    Run run(data, size);
    ZF_TRY(run.Go());
  }
  ZF_CHECK(zrv2_SiloCount() == count);
  ZF_CHECK(plat::seam::LiveBlocks() == live);
  return nullptr;
}
}  // namespace zrfuzz

ZRFUZZ_TARGET(zrfuzz::Edits)
