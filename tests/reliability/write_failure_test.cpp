// Saves under failing and short writes: the 1st, 2nd, ... write of the call
// fails outright or writes only part of its bytes, until the call gets
// through. A container file that was there stays as it was and loads; the
// failure is reported (127); nothing is left beside it. A data file is
// patched in place, so only its written range may change; the flat-file
// write reports nothing, and the file's size tells what reached it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "reliability/support.h"
#include "support/tempdir.h"
#include "zarvo2/zarvo2.h"

namespace {
using rel::Bytes;
using rel::Shape;

// One way a write goes wrong, armed for the n-th write from now.
struct Fault {
  std::string name;
  std::function<void(uint32_t n)> arm;
};
std::vector<Fault> Faults(uint32_t size) {
  std::vector<Fault> v = {
      {"failing", [](uint32_t n) { plat::seam::FailWrite(n); }},
      {"failing from then on", [](uint32_t n) { plat::seam::FailWrite(n, true); }},
  };
  for (uint32_t k : {0u, 1u, size / 2, size - 1})
    if (k < size) v.push_back({"writing " + std::to_string(k) + " bytes", [k](uint32_t n) { plat::seam::ShortWrite(n, k); }});
  return v;
}
void Disarm() {
  plat::seam::FailWrite(0);
  plat::seam::ShortWrite(0, 0);
}

class WriteFailure : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(zrv2_SiloCount(), 0); }
  size_t FilesInDir() const { return size_t(std::distance(std::filesystem::directory_iterator(dir_.Path()), {})); }
  rel::View Loaded(const std::string& path, int32_t key) {
    SiloId id = 0;
    EXPECT_EQ(zrv2_LoadSiloFile(&id, 0, path.c_str(), 0), ST_OK);
    rel::View v = rel::Look(id, key);
    zrv2_ReleaseSilo(id);
    return v;
  }
  zrtest::TempDir dir_;
};

TEST_F(WriteFailure, AFailedContainerSaveKeepsThePreviousFile) {
  const Shape old{7, 900, 64, true, 31};
  const Shape shapes[] = {{0, 0}, {12, 300, 7, false}, {40, 70000, 32000, true}, {0, 5000, 200, true, 0, 1}};
  std::string path = dir_.File("keep.slo");
  SiloId previous = rel::Make(old);
  const rel::View oldView = rel::Look(previous, old.key);
  for (const Shape& shape : shapes) {
    SiloId id = rel::Make(shape);
    const rel::View view = rel::Look(id, shape.key);
    uintptr_t at = 0;
    int32_t size = 0;
    ASSERT_EQ(zrv2_SiloPtrAndSize(id, shape.key, &at, &size), ST_OK);
    for (const Fault& fault : Faults(uint32_t(size))) {
      for (bool fresh : {false, true}) {
        SCOPED_TRACE(rel::Describe(shape) + ": write " + fault.name + (fresh ? ", no file before" : ""));
        for (uint32_t n = 1;; ++n) {
          SCOPED_TRACE("write " + std::to_string(n));
          std::filesystem::remove(path);
          if (!fresh) {
            ASSERT_EQ(zrv2_SaveSiloFile(previous, old.key, path.c_str()), ST_OK);
          }
          const Bytes before = rel::ReadBytes(path);
          fault.arm(n);
          StatusCode st = zrv2_SaveSiloFile(id, shape.key, path.c_str());
          Disarm();
          if (st == ST_OK) {
            EXPECT_EQ(Loaded(path, shape.key), view);
            break;
          }
          EXPECT_EQ(st, ST_FILE_READ);
          EXPECT_EQ(FilesInDir(), fresh ? 0u : 1u);
          if (!fresh) {
            EXPECT_TRUE(rel::ReadBytes(path) == before);
            EXPECT_EQ(Loaded(path, old.key), oldView);
          }
          ASSERT_LT(n, 20u);
        }
      }
    }
    zrv2_ReleaseSilo(id);
  }
  zrv2_ReleaseSilo(previous);
}

TEST_F(WriteFailure, AFailedDataSaveChangesOnlyItsRange) {
  std::string path = dir_.File("data.bin");
  const Bytes old = rel::Content(20000, 3, 1);
  for (const Shape& shape : {Shape{0, 5000, 64, true}, Shape{0, 30000, 32000, false}, Shape{0, 1, 7, true}}) {
    SiloId id = rel::Make(shape);
    const Bytes content = rel::Look(id, 0).seg1;
    for (int32_t offset : {0, 10, 19999, 25000}) {
      // What a save without failure leaves.
      Bytes expected = old;
      expected.resize(std::max(old.size(), size_t(offset) + content.size()), 0);
      std::copy(content.begin(), content.end(), expected.begin() + offset);
      for (const Fault& fault : Faults(uint32_t(content.size()))) {
        SCOPED_TRACE(rel::Describe(shape) + " at " + std::to_string(offset) + ": write " + fault.name);
        for (uint32_t n = 1;; ++n) {
          SCOPED_TRACE("write " + std::to_string(n));
          rel::WriteBytes(path, old);
          fault.arm(n);
          StatusCode st = zrv2_SaveDataFile(id, 0, 1, 0, path.c_str(), offset, -1);
          Disarm();
          const Bytes now = rel::ReadBytes(path);
          if (st == ST_OK) {
            EXPECT_TRUE(now == expected);
            break;
          }
          EXPECT_EQ(st, ST_FILE_READ);
          // Before the range and behind it the old bytes stay; inside it a
          // written part comes first, then old bytes or nothing.
          ASSERT_GE(now.size(), old.size());
          for (size_t i = 0; i < now.size(); ++i) {
            bool inRange = i >= size_t(offset) && i < size_t(offset) + content.size();
            uint8_t was = i < old.size() ? old[i] : 0;
            if (!inRange || now[i] != expected[i]) {
              ASSERT_EQ(now[i], was) << "byte " << i;
            }
          }
          ASSERT_LT(n, 20u);
        }
      }
    }
    // The file still loads as data.
    ASSERT_EQ(zrv2_LoadDataFile(id, 0, path.c_str(), 1, 0, -1, 0, 0), ST_OK);
    zrv2_ReleaseSilo(id);
  }
}

// intFileWrite reports nothing; a host that must know checks the size.
TEST_F(WriteFailure, AFlatFileWriteShowsInTheFileSize) {
  std::string path = dir_.File("flat.bin");
  const Bytes header = rel::Text("HEADER"), data = rel::Content(100, 9, 1);
  for (const Fault& fault : Faults(uint32_t(data.size()))) {
    for (int32_t at : {6, 2}) {  // appending, and over the header's end
      SCOPED_TRACE("write " + fault.name + " at " + std::to_string(at));
      rel::WriteBytes(path, header);
      uint32_t f = intFileOpen(path.c_str(), 2, 0);
      ASSERT_NE(f, 0u);
      EXPECT_EQ(intFileSeek(f, at), 0);
      fault.arm(1);
      EXPECT_EQ(intFileWrite(f, data.data(), int32_t(data.size())), 0);
      Disarm();
      EXPECT_EQ(intFileClose(f), 0);
      const Bytes now = rel::ReadBytes(path);
      // The header's bytes before the write stay; what was written is a
      // front part of the data, and the size says how much.
      ASSERT_GE(now.size(), header.size());
      EXPECT_TRUE(std::equal(header.begin(), header.begin() + at, now.begin()));
      size_t written = now.size() - size_t(at);
      EXPECT_EQ(intFileSize(path.c_str()), int32_t(now.size()));
      if (now.size() > header.size()) {
        EXPECT_TRUE(std::equal(now.begin() + at, now.end(), data.begin())) << written;
        EXPECT_LT(written, data.size());
      }
    }
  }
}
}  // namespace
