// Segment content through the built library, called by name as the host
// calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/loader.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The text is 13 bytes long, so i % 13 never reaches its terminator. Since 32000 % 13 is 7, a
// piece of content moved by one 32000-byte block no longer matches the pattern.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t("surveillance "[i % 13]);
  return b;
}

// Bytes 14 and 15 hold a little-endian signed number. The tests below read its sign as the storage
// mode: negative for compressed, positive for plain.
int16_t BlockSizeOf(SiloId id, int16_t seg) {
  uint8_t d[16];
  EXPECT_EQ(ZR(zrv2_VBGetSegInfo)(id, 0, seg, d), ST_OK);
  return int16_t(d[14] | d[15] << 8);
}

// The length of segment 1 is in bytes 8 to 11, low byte first. They are joined as unsigned, so the
// shift by 24 cannot run into a sign bit.
int32_t ContentSizeOf(SiloId id) {
  uint8_t d[16];
  EXPECT_EQ(ZR(zrv2_VBGetSegInfo)(id, 0, 1, d), ST_OK);
  return int32_t(uint32_t(d[8]) | uint32_t(d[9]) << 8 | uint32_t(d[10]) << 16 | uint32_t(d[11]) << 24);
}

// The buffer takes its size from the container, so comparing the result with the expected bytes
// checks the stored length as well.
Bytes ReadAll(SiloId id) {
  Bytes out(size_t(ContentSizeOf(id)));
  EXPECT_EQ(ZR(zrv2_ReadData)(id, 0, 1, 0, int32_t(out.size()), out.data(), 0), ST_OK);
  return out;
}

// Each test starts with one new container. TearDown expects a count of zero once that is released,
// so a test that makes another must release it itself.
class BlackBoxStorage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZR(zrv2_CreateSilo)("cam", 0, 0, 2, &id_), ST_OK); }
  void TearDown() override {
    ZR(zrv2_ReleaseSilo)(id_);
    EXPECT_EQ(ZR(zrv2_SiloCount)(), 0);
  }
  SiloId id_ = 0;
};
}  // namespace

TEST_F(BlackBoxStorage, StoreReadAndSwitch) {
  Bytes v = Pattern(70000);
  ASSERT_EQ(ZR(zrv2_ReplaceData)(id_, 0, v.data(), 70000, 1, 1), ST_OK);
  EXPECT_EQ(BlockSizeOf(id_, 1), -32000);
  EXPECT_EQ(ReadAll(id_), v);
  Bytes part(100);
  // Bytes 31950 to 32049 lie on both sides of offset 32000, so this one read joins the end of one
  // block to the start of the next.
  ASSERT_EQ(ZR(zrv2_ReadData)(id_, 0, 1, 31950, 100, part.data(), 0), ST_OK);
  EXPECT_EQ(part, Bytes(v.begin() + 31950, v.begin() + 32050));
  // 69950 + 51 is 70001, one byte past the content, though well within the 100 bytes of the
  // destination.
  EXPECT_EQ(ZR(zrv2_ReadData)(id_, 0, 1, 69950, 51, part.data(), 0), ST_BAD_RANGE);

  Bytes seg0 = {'h', 'e', 'a', 'd'};
  ASSERT_EQ(ZR(zrv2_ReplaceData)(id_, 0, seg0.data(), 4, 0, 1), ST_OK);
  Bytes got0(4);
  ASSERT_EQ(ZR(zrv2_ReadData)(id_, 0, 0, 0, 4, got0.data(), 0), ST_OK);
  EXPECT_EQ(got0, seg0);
  // Segment 0 is read whole whatever the length; the destination must take it.
  Bytes again(4);
  ASSERT_EQ(ZR(zrv2_ReadData)(id_, 0, 0, 0, 0, again.data(), 0), ST_OK);
  EXPECT_EQ(again, seg0);
  // The array has room for the four bytes, so the refusal is about writing to constant memory and
  // not about size.
  static const char kReadOnly[8] = "fixed";
  EXPECT_EQ(ZR(zrv2_ReadData)(id_, 0, 0, 0, 0, const_cast<char*>(kReadOnly), 0), ST_BAD_BUFFER);
  EXPECT_STREQ(kReadOnly, "fixed");
  EXPECT_EQ(ReadAll(id_), v);

  ASSERT_EQ(ZR(zrv2_SetDataCprs)(id_, 0, 1, 0), ST_OK);
  EXPECT_EQ(BlockSizeOf(id_, 1), 32000);
  ASSERT_EQ(ZR(zrv2_SetDataCprs2)(id_, 0, 1, 1), ST_OK);
  EXPECT_EQ(BlockSizeOf(id_, 1), -32000);
  EXPECT_EQ(ReadAll(id_), v);

  MemVar block = 0;
  int32_t size = 0;
  ASSERT_EQ(ZR(zrv2_SiloToHDta)(id_, 0, 1, &block, &size), ST_OK);
  ASSERT_EQ(size, 70000);
  EXPECT_EQ(std::memcmp(ZR(tauMemVarPtr)(block), v.data(), 70000), 0);
  ZR(tauFreeMemVar)(block);
  Bytes copy(70000);
  // This call takes no length, so the destination must already hold the whole segment.
  ASSERT_EQ(ZR(zrv2_SiloToPDta)(id_, 0, 1, copy.data()), ST_OK);
  EXPECT_EQ(copy, v);
}

TEST_F(BlackBoxStorage, EditsInBothModes) {
  for (int16_t compress : {0, 1}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    Bytes abc = {'a', 'b', 'c'}, xy = {'X', 'Y'};
    ASSERT_EQ(ZR(zrv2_ReplaceData)(id_, 0, abc.data(), 3, 1, compress), ST_OK);
    ASSERT_EQ(ZR(zrv2_InsertData)(id_, 0, xy.data(), 0, 2, 1, 1), ST_OK);
    EXPECT_EQ(ReadAll(id_), (Bytes{'a', 'X', 'Y', 'b', 'c'}));
    // One byte is taken from index 1 of the source, 'Y', and put at offset 5, which is the current
    // length, so the segment grows to six bytes.
    ASSERT_EQ(ZR(zrv2_WriteData)(id_, 0, 1, xy.data(), 1, 1, 5), ST_OK);
    EXPECT_EQ(ReadAll(id_), (Bytes{'a', 'X', 'Y', 'b', 'c', 'Y'}));
    // The container has no segment 7, yet the call succeeds and removes the two bytes at offset 1
    // of segment 1.
    ASSERT_EQ(ZR(zrv2_DeleteData)(id_, 0, 7, 1, 2), ST_OK);
    EXPECT_EQ(ReadAll(id_), (Bytes{'a', 'b', 'c', 'Y'}));
    ASSERT_EQ(ZR(zrv2_SetDataSize)(id_, 0, 1, 2), ST_OK);
    EXPECT_EQ(ReadAll(id_), (Bytes{'a', 'b'}));
    EXPECT_EQ(ZR(zrv2_SetDataSize)(id_, 0, 1, -1), ST_BAD_SIZE);
    // The sign must still match the mode given to ReplaceData, so none of the edits may switch it.
    EXPECT_EQ(BlockSizeOf(id_, 1) < 0, compress != 0);
  }
}

TEST_F(BlackBoxStorage, FrameRefusals) {
  Bytes v = Pattern(10);
  EXPECT_EQ(ZR(zrv2_ReadData)(0, 0, 1, 0, 0, v.data(), 0), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_ReplaceData)(id_ + 1000, 0, v.data(), 10, 1, 0), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_ReplaceData)(id_, 0, v.data(), 10, 2, 0), ST_BAD_SEG);
  EXPECT_EQ(ZR(zrv2_SetDataCprs)(id_, 0, -1, 1), ST_BAD_SEG);
  EXPECT_EQ(ZR(zrv2_DeleteData)(0, 0, 1, 0, 1), ST_BAD_SILO);

  // A copy of the image adopted in mode 1 holds no segment 1.
  ASSERT_EQ(ZR(zrv2_ReplaceData)(id_, 0, v.data(), 10, 1, 0), ST_OK);
  ASSERT_EQ(ZR(zrv2_ReplaceData)(id_, 0, v.data(), 4, 0, 0), ST_OK);
  uintptr_t addr = 0;
  int32_t size = 0;
  ASSERT_EQ(ZR(zrv2_SiloPtrAndSize)(id_, 0, &addr, &size), ST_OK);
  MemVar copy = ZR(tauAllocMemVar)(size, 1);
  std::memcpy(ZR(tauMemVarPtr)(copy), reinterpret_cast<void*>(addr), size_t(size));
  SiloId part = 0;
  ASSERT_EQ(ZR(zrv2_HSLOToSilo)(copy, 0, 1, &part), ST_OK);
  Bytes out(10);
  // Ten bytes are asked of a four-byte segment. That succeeds because segment 0 ignores the
  // length.
  EXPECT_EQ(ZR(zrv2_ReadData)(part, 0, 0, 0, 10, out.data(), 0), ST_OK);
  EXPECT_EQ(ZR(zrv2_ReadData)(part, 0, 1, 0, 10, out.data(), 0), ST_SEG_NOT_LOADED);
  // Segment 0 can be read here but not changed: edits to either segment are refused while segment
  // 1 is absent.
  EXPECT_EQ(ZR(zrv2_ReplaceData)(part, 0, v.data(), 3, 0, 0), ST_SEG_NOT_LOADED);
  EXPECT_EQ(ZR(zrv2_WriteData)(part, 0, 1, v.data(), 0, 3, 0), ST_SEG_NOT_LOADED);
  EXPECT_EQ(ZR(zrv2_WriteData)(part, 0, 0, v.data(), 0, 3, 0), ST_SEG_NOT_LOADED);
  EXPECT_EQ(ZR(zrv2_InsertData)(part, 0, v.data(), 0, 3, 1, 0), ST_SEG_NOT_LOADED);
  EXPECT_EQ(ZR(zrv2_DeleteData)(part, 0, 1, 0, 3), ST_SEG_NOT_LOADED);
  ZR(zrv2_ReleaseSilo)(part);
}
