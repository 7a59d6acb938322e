// The exports as the host sees them where only a seam shows it: which calls
// set the time stamp, and what the out parameters hold when an allocation
// fails.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/seams.h"
#include "support/tempdir.h"
#include "zarvo2/zarvo2.h"

namespace {
// Calls the exported functions on two silos with the same content, one stored plain and one
// compressed, and checks what a caller can observe. SetUp fills both silos and writes a 10-byte
// data file before each test. The first test runs a table of operations under a fixed clock and
// compares the stamp bytes before and after each one. The second makes allocations fail, then
// checks the status codes, the out parameters and that content and mode survived.
constexpr int32_t kKey = 31;

// Fetches the 68-byte prefix through the export and cuts out the 8 stamp bytes at offset 28, so
// the tests compare raw bytes and not a decoded date.
std::array<uint8_t, 8> Stamp(SiloId id) {
  uint8_t pfx[68];
  EXPECT_EQ(zrv2_GetSiloPfx(id, kKey, pfx), ST_OK);
  std::array<uint8_t, 8> s;
  std::memcpy(s.data(), pfx + 28, 8);
  return s;
}

class ExportStamp : public ::testing::Test {
 public:
  void SetUp() override {
    std::ofstream(data_) << "0123456789";
    ASSERT_EQ(zrv2_CreateSilo("stamp", kKey, 0, 2, &plain_), ST_OK);
    ASSERT_EQ(zrv2_CreateSilo("stamp", kKey, 0, 2, &packed_), ST_OK);
    const std::string content(3000, 'z');
    for (SiloId id : {plain_, packed_}) {
      ASSERT_EQ(zrv2_ReplaceData(id, kKey, "seg0", 4, 0, 0), ST_OK);
      ASSERT_EQ(zrv2_ReplaceData(id, kKey, content.data(), 3000, 1, id == packed_), ST_OK);
    }
  }
  void TearDown() override {
    zrv2_ReleaseSilo(plain_);
    zrv2_ReleaseSilo(packed_);
  }
  zrtest::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string data_ = dir_.File("data.bin");
  SiloId plain_ = 0, packed_ = 0;
};

TEST_F(ExportStamp, OnlyChangesOfContentSetTheStamp) {
  struct Case {
    const char* name;
    std::function<StatusCode(ExportStamp*, SiloId)> op;
    StatusCode st;
    bool stamps;
  };
  char buf[4000];
  MemVar h = 0;
  int32_t n = 0;
  uintptr_t a = 0;
  // Rows run in this order on the same two silos, so those that must not stamp stay first: once a
  // row has written the fixed time, an unwanted stamp would leave the same bytes and go unnoticed.
  // With 3000 bytes in segment 1, reading 2 at 2999 ends at 3001 and is refused. In the 10-byte
  // file, 7 bytes from offset 4 end at 11 and are refused, while offset 10 leaves nothing to load,
  // which succeeds.
  const Case cases[] = {
      {"read segment 1", [&](ExportStamp*, SiloId id) { return zrv2_ReadData(id, kKey, 1, 5, 10, buf, 0); }, ST_OK,
       false},
      {"read segment 0", [&](ExportStamp*, SiloId id) { return zrv2_ReadData(id, kKey, 0, 0, 9, buf, 0); }, ST_OK,
       false},
      {"read past the end", [&](ExportStamp*, SiloId id) { return zrv2_ReadData(id, kKey, 1, 2999, 2, buf, 0); },
       ST_BAD_RANGE, false},
      {"hand out as block",
       [&](ExportStamp*, SiloId id) {
         // Only the status matters here, so the block is freed at once and later rows can reuse
         // the shared handle.
         StatusCode st = zrv2_SiloToHDta(id, kKey, 1, &h, &n);
         tauFreeMemVar(h);
         return st;
       },
       ST_OK, false},
      {"copy out", [&](ExportStamp*, SiloId id) { return zrv2_SiloToPDta(id, kKey, 1, buf); }, ST_OK, false},
      {"range as block",
       [&](ExportStamp*, SiloId id) {
         StatusCode st = zrv2_ReadDataHandle(id, kKey, 1, 10, 20, &h);
         tauFreeMemVar(h);
         return st;
       },
       ST_OK, false},
      {"image out", [&](ExportStamp*, SiloId id) { return zrv2_SiloToHSLO(id, kKey, &h); }, ST_OK, false},
      {"image address", [&](ExportStamp*, SiloId id) { return zrv2_SiloPtrAndSize(id, kKey, &a, &n); }, ST_OK,
       false},
      {"save file",
       [&](ExportStamp* t, SiloId id) { return zrv2_SaveSiloFile(id, kKey, t->dir_.File("s.slo").c_str()); }, ST_OK,
       false},
      {"save data file",
       [&](ExportStamp* t, SiloId id) {
         return zrv2_SaveDataFile(id, kKey, 1, 0, t->dir_.File("d.bin").c_str(), 0, -1);
       },
       ST_OK, false},
      {"segment parameters", [&](ExportStamp*, SiloId id) { return zrv2_SetSegParms(id, kKey, 1, 9, 100); }, ST_OK,
       false},
      {"switch to the mode it has",
       [&](ExportStamp*, SiloId id) { return zrv2_SetDataCprs(id, kKey, 1, id == plain_ ? 0 : 1); }, ST_OK, false},
      {"switch segment 0", [&](ExportStamp*, SiloId id) { return zrv2_SetDataCprs2(id, kKey, 0, 1); }, ST_OK,
       false},
      {"refused key", [&](ExportStamp*, SiloId id) { return zrv2_ReplaceData(id, kKey + 1, "ab", 2, 1, 0); },
       ST_ACCESS_DENIED, false},
      {"negative size", [&](ExportStamp*, SiloId id) { return zrv2_ReplaceData(id, kKey, "ab", -2, 1, 0); },
       ST_BAD_SIZE, false},
      {"write at a negative position",
       [&](ExportStamp*, SiloId id) { return zrv2_WriteData(id, kKey, 1, "ab", 0, 2, -1); }, ST_BAD_RANGE, false},
      {"load a missing data file",
       [&](ExportStamp* t, SiloId id) {
         return zrv2_LoadDataFile(id, kKey, t->dir_.File("none").c_str(), 1, 0, -1, 0, 0);
       },
       ST_FILE_MISSING, false},
      {"load beyond the file",
       [&](ExportStamp* t, SiloId id) { return zrv2_LoadDataFile(id, kKey, t->data_.c_str(), 1, 4, 7, 0, 0); },
       ST_BAD_RANGE, false},
      {"load nothing",
       [&](ExportStamp* t, SiloId id) { return zrv2_LoadDataFile(id, kKey, t->data_.c_str(), 1, 10, -1, 0, 0); },
       ST_OK, false},
      {"size of segment 0", [&](ExportStamp*, SiloId id) { return zrv2_SetDataSize(id, kKey, 0, 3); }, ST_OK,
       false},
      {"delete nothing", [&](ExportStamp*, SiloId id) { return zrv2_DeleteData(id, kKey, 1, 3000, 5); }, ST_OK,
       false},
      {"load a data file",
       [&](ExportStamp* t, SiloId id) { return zrv2_LoadDataFile(id, kKey, t->data_.c_str(), 1, 2, 5, 0, 1); },
       ST_OK, true},
      {"replace segment 0", [&](ExportStamp*, SiloId id) { return zrv2_ReplaceData(id, kKey, "ab", 2, 0, 1); },
       ST_OK, true},
      {"write nothing", [&](ExportStamp*, SiloId id) { return zrv2_WriteData(id, kKey, 1, "ab", 0, 0, 4); }, ST_OK,
       true},
      {"write segment 0", [&](ExportStamp*, SiloId id) { return zrv2_WriteData(id, kKey, 0, "ab", 0, 2, 99); },
       ST_OK, true},
      {"insert", [&](ExportStamp*, SiloId id) { return zrv2_InsertData(id, kKey, "ab", 0, 2, 1, 7); }, ST_OK, true},
      {"switch the mode",
       [&](ExportStamp*, SiloId id) { return zrv2_SetDataCprs(id, kKey, 1, id == plain_ ? 1 : 0); }, ST_OK, true},
  };
  for (const Case& k : cases) {
    for (SiloId id : {plain_, packed_}) {
      SCOPED_TRACE(std::string(k.name) + (id == plain_ ? ", plain" : ", compressed"));
      std::array<uint8_t, 8> before = Stamp(id);
      plat::seam::SetTime(1000000000);  // 2001-09-09 01:46:40 UTC
      EXPECT_EQ(k.op(this, id), k.st);
      std::array<uint8_t, 8> after = Stamp(id);
      plat::seam::ClearClock();
      // The year is stored low byte first: 0xD1 and 0x07 make 0x07D1, which is 2001. Month 9 and
      // day 9 precede it; hour 1, minute 46, second 40 and a zero byte follow.
      if (k.stamps)
        EXPECT_EQ(after, (std::array<uint8_t, 8>{9, 9, 0xD1, 0x07, 1, 46, 40, 0}));
      else
        EXPECT_EQ(after, before);
    }
  }
}

// An allocation that fails inside the operation: the handle variables get 0
// where a block was to be handed out, and are not written where none could be
// made; the content is as it was.
TEST_F(ExportStamp, FailedAllocationsAndTheOutParameters) {
  for (SiloId id : {plain_, packed_}) {
    SCOPED_TRACE(id == plain_ ? "plain" : "compressed");
    // A cleared variable cannot hold either start value, so the checks below can tell a written 0
    // from an untouched variable.
    MemVar h = 0xABCD;
    int32_t n = 77;
    plat::seam::FailAllocation(1, true);
    EXPECT_EQ(zrv2_SiloToHDta(id, kKey, 1, &h, &n), ST_NO_MEMORY);
    // Asks for the mode the silo does not have, since a switch to its present mode changes nothing
    // and would not exercise the failure.
    EXPECT_EQ(zrv2_SetDataCprs(id, kKey, 1, id == plain_), ST_NO_MEMORY);
    EXPECT_EQ(zrv2_LoadDataFile(id, kKey, data_.c_str(), 1, 0, -1, 0, 0), ST_NO_MEMORY);
    plat::seam::FailAllocation(0);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(n, 0);

    h = 0xABCD;
    plat::seam::FailAllocation(1, true);
    // The range is empty, yet the call still has to report the failed allocation, and the handle
    // keeps its start value.
    EXPECT_EQ(zrv2_ReadDataHandle(id, kKey, 1, 0, 0, &h), ST_NO_MEMORY);
    plat::seam::FailAllocation(0);
    EXPECT_EQ(h, 0xABCDu);

    std::string back(3000, '?');
    ASSERT_EQ(zrv2_ReadData(id, kKey, 1, 0, 3000, back.data(), 0), ST_OK);
    EXPECT_EQ(back, std::string(3000, 'z'));
    uint8_t d[16];
    ASSERT_EQ(zrv2_VBGetSegInfo(id, kKey, 1, d), ST_OK);
    // The two bytes form a signed 16-bit number, low byte first, that is negative for compressed
    // content: 0x00 and 0x83 give 0x8300, or -32000 as int16_t. The refused switch above must not
    // have changed that sign.
    EXPECT_EQ(int16_t(d[14] | d[15] << 8) < 0, id == packed_);
  }
}
}  // namespace
