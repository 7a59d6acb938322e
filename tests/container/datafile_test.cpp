// Segment 1's content to and from data files, and out as a host block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "frame/lifecycle.h"
#include "image_fixture.h"
#include "platform/seams.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace {
using namespace zr;
using namespace imgtest;

using zrtest::ReadText;
using zrtest::WriteText;

// Checks how segment 1's content moves between a container and ordinary files, and how it leaves
// as a newly allocated block. Each test gets a restarted library and a fresh two-segment container
// opened with kKey. Store puts known bytes into segment 1, the call under test runs, and Content
// or ReadText then shows what the container or the file holds. Because refused calls are followed
// by the same look, the tests pin down what stays unchanged as well as the status code.
class DataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // There is no TearDown, so whatever an earlier test left running is shut down here, before the
    // new start.
    LibraryShutdown();
    LibraryStartup();
    ASSERT_EQ(zrv2_CreateSilo("data", kKey, 0, 2, &id_), ST_OK);
  }
  std::string Content(SiloId id = 0) {
    // Id 0 stands for the fixture's own container. Another id works only if its container accepts
    // kKey, since the read below passes that key.
    id = id ? id : id_;
    int32_t n = GetDesc(Record(id)->Prefix, 1).ContentSize;
    std::string s(size_t(n), '\0');
    EXPECT_EQ(zrv2_ReadData(id, kKey, 1, 0, n, s.data(), 0), ST_OK);
    return s;
  }
  void Store(const std::string& s, bool compress = false) {
    ASSERT_EQ(zrv2_ReplaceData(id_, kKey, s.data(), int32_t(s.size()), 1, compress), ST_OK);
  }
  static constexpr int32_t kKey = 55;
  SiloId id_ = 0;
  zrtest::TempDir dir_;
};

// A length of -1 takes the rest of the file: offset 4 of 10 bytes gives 6. A range must fit
// entirely, so 4 + 7 = 11 is refused rather than shortened. An offset equal to the file size is
// still valid but selects nothing, and loading zero bytes succeeds without emptying the segment.
TEST_F(DataFile, LoadTakesAByteRangeOfTheFile) {
  std::string ten = dir_.File("ten.bin");
  WriteText(ten, "0123456789");
  struct Case {
    int32_t offset, length;
    StatusCode want;
    const char* content;  // segment 1 afterwards
  } cases[] = {
      {4, -1, ST_OK, "456789"}, {0, 10, ST_OK, "0123456789"}, {2, 3, ST_OK, "234"},
      {4, 7, ST_BAD_RANGE, "keep"}, {11, -1, ST_BAD_RANGE, "keep"}, {-1, 2, ST_BAD_RANGE, "keep"},
      {10, 0, ST_OK, "keep"},   {10, -1, ST_OK, "keep"},          {3, 0, ST_OK, "keep"},
  };
  for (const Case& c : cases) {
    // Stored afresh for every case, so that an untouched segment can be told from one an earlier
    // case filled.
    Store("keep");
    EXPECT_EQ(zrv2_LoadDataFile(id_, kKey, ten.c_str(), 1, c.offset, c.length, 0, 0), c.want)
        << c.offset << "," << c.length;
    EXPECT_EQ(Content(), c.content) << c.offset << "," << c.length;
  }
  EXPECT_EQ(zrv2_LoadDataFile(id_, kKey, dir_.File("none").c_str(), 1, 0, -1, 0, 0), ST_FILE_MISSING);
  EXPECT_EQ(zrv2_LoadDataFile(id_, kKey + 1, ten.c_str(), 1, 0, -1, 0, 0), ST_ACCESS_DENIED);
  EXPECT_EQ(zrv2_LoadDataFile(0, 0, ten.c_str(), 1, 0, -1, 0, 0), ST_BAD_SILO);
  for (int16_t seg : {0, 2, -1}) EXPECT_EQ(zrv2_LoadDataFile(id_, kKey, ten.c_str(), seg, 0, -1, 0, 0), ST_BAD_SEG);
  EXPECT_EQ(Content(), "keep");

  // With the compress flag, segment 1 goes into compressed mode.
  std::string big = dir_.File("big.bin");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "motion at the gate; ";
  WriteText(big, text);
  // The repeated phrase is 20 bytes long, so offset 20 drops exactly the first of 3000 copies and
  // 59980 bytes are loaded.
  ASSERT_EQ(zrv2_LoadDataFile(id_, kKey, big.c_str(), 1, 20, -1, 0, 1), ST_OK);
  // A negative BlockSize marks the compressed mode.
  EXPECT_LT(GetDesc(Record(id_)->Prefix, 1).BlockSize, 0);
  EXPECT_LT(GetDesc(Record(id_)->Prefix, 1).StoredSize, int32_t(text.size()) / 4);
  EXPECT_EQ(Content(), text.substr(20));

  // A one-segment container has no segment 1 to load into.
  SiloId one = 0;
  ASSERT_EQ(zrv2_CreateSilo("one", 0, 0, 1, &one), ST_OK);
  EXPECT_EQ(zrv2_LoadDataFile(one, 0, ten.c_str(), 1, 0, -1, 0, 0), ST_BAD_SEG);
}

// The save overlays bytes at the offset and keeps the rest of the file. A maxLength of -1 means
// all the content, and 100 is cut to the 6 bytes there are. At offset 17 the file grows from 20 to
// 23 bytes.
TEST_F(DataFile, SaveWritesIntoTheFileInPlace) {
  Store("abcdef");
  std::string f = dir_.File("twenty.bin");
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  struct Case {
    int32_t offset, maxLength;
    const char* want;
  } cases[] = {
      {2, -1, "ABabcdefIJKLMNOPQRST"},
      {2, 3, "ABabcFGHIJKLMNOPQRST"},
      {2, 100, "ABabcdefIJKLMNOPQRST"},
      {0, 0, "ABCDEFGHIJKLMNOPQRST"},
      {0, -7, "ABCDEFGHIJKLMNOPQRST"},  // below -1: nothing is written
      {17, -1, "ABCDEFGHIJKLMNOPQabcdef"},
  };
  for (const Case& c : cases) {
    WriteText(f, twenty);
    EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 1, 0, f.c_str(), c.offset, c.maxLength), ST_OK);
    EXPECT_EQ(ReadText(f), c.want) << c.offset << "," << c.maxLength;
  }
  // Segment 0 passes the check but the bytes are segment 1's.
  std::string fresh = dir_.File("fresh.bin");
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 0, 0, fresh.c_str(), 0, -1), ST_OK);
  EXPECT_EQ(ReadText(fresh), "abcdef");

  // The content of a compressed segment is written decoded.
  std::string text(50000, 'z');
  Store(text, true);
  ASSERT_LT(GetDesc(Record(id_)->Prefix, 1).BlockSize, 0);
  // The file still holds 6 bytes from the save above; the 50000 new ones cover them all, so the
  // comparison sees only this content.
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 1, 0, fresh.c_str(), 0, -1), ST_OK);
  EXPECT_EQ(ReadText(fresh), text);

  // SiloId 0 leaves an empty file.
  WriteText(f, twenty);
  EXPECT_EQ(zrv2_SaveDataFile(0, 0, 1, 0, f.c_str(), 0, -1), ST_OK);
  EXPECT_TRUE(std::filesystem::exists(f));
  EXPECT_EQ(ReadText(f), "");
}

TEST_F(DataFile, RefusedAndFailedSaves) {
  Store("abcdef");
  std::string f = dir_.File("f.bin");
  WriteText(f, "0123456789");
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 1, 0, f.c_str(), -1, -1), ST_BAD_RANGE);
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 2, 0, f.c_str(), 0, -1), ST_BAD_SEG);
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey - 1, 1, 0, f.c_str(), 0, -1), ST_ACCESS_DENIED);
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 1, 0, dir_.File("no/dir/f.bin").c_str(), 0, -1), ST_FILE_OPEN);
  // One look after all four refusals is enough: had any of them written, the digits would differ.
  EXPECT_EQ(ReadText(f), "0123456789");

  // A write that fails or comes up short is reported.
  plat::seam::FailWrite(1);
  // Write failures come back as ST_FILE_READ too. Each seam call affects one save only, as the
  // third save succeeds without a reset.
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 1, 0, f.c_str(), 0, -1), ST_FILE_READ);
  plat::seam::ShortWrite(1, 2);
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 1, 0, f.c_str(), 0, -1), ST_FILE_READ);
  EXPECT_EQ(zrv2_SaveDataFile(id_, kKey, 1, 0, f.c_str(), 0, -1), ST_OK);
  // Six bytes replace the first six digits and the tail 6789 survives, so the failed saves did not
  // truncate the file.
  EXPECT_EQ(ReadText(f), "abcdef6789");

  // A container that holds no segment 1 bytes has none to save.
  std::string slo = dir_.File("c.slo");
  Store(std::string(40, 'q'));  // a file long enough for a mode-2 load
  ASSERT_EQ(zrv2_SaveSiloFile(id_, kKey, slo.c_str()), ST_OK);
  SiloId part = 0;
  // Mode 2 leaves segment 1 unloaded, which is what the three calls below need. The last one
  // passes a null handle pointer and still gets ST_SEG_NOT_LOADED.
  ASSERT_EQ(zrv2_LoadSiloFile(&part, 0, slo.c_str(), 2), ST_OK);
  EXPECT_EQ(zrv2_SaveDataFile(part, kKey, 0, 0, f.c_str(), 0, -1), ST_SEG_NOT_LOADED);
  EXPECT_EQ(zrv2_LoadDataFile(part, kKey, f.c_str(), 1, 0, -1, 0, 0), ST_SEG_NOT_LOADED);
  EXPECT_EQ(zrv2_ReadDataHandle(part, kKey, 1, 0, 0, nullptr), ST_SEG_NOT_LOADED);
}

// Here a length of 0 or below means the rest of the content, unlike the file load, where 0 takes
// nothing. Too long a length is cut: offset 4 with length 10 gives 2 bytes. Offset 6, the very
// end, still yields a block, while 7 is refused with ST_NO_MEMORY.
TEST_F(DataFile, ReadDataHandleHandsARangeOutAsANewBlock) {
  for (bool compress : {false, true}) {
    Store("abcdef", compress);
    struct Case {
      int32_t offset, length;
      StatusCode want;
      const char* bytes;
    } cases[] = {
        {0, 0, ST_OK, "abcdef"}, {2, 0, ST_OK, "cdef"},           {2, 3, ST_OK, "cde"},
        {4, 10, ST_OK, "ef"},    {6, 0, ST_OK, ""},               {0, -5, ST_OK, "abcdef"},
        {7, 0, ST_NO_MEMORY, ""}, {-1, 2, ST_BAD_RANGE, ""},
    };
    for (const Case& c : cases) {
      MemVar h = 12345;
      // Counted before the call, so a refusal that leaked a block would show, just as the 12345 in
      // h shows whether the handle was overwritten.
      int64_t live = plat::seam::LiveBlocks();
      ASSERT_EQ(zrv2_ReadDataHandle(id_, kKey, 1, c.offset, c.length, &h), c.want) << c.offset << "," << c.length;
      if (c.want != ST_OK) {
        EXPECT_EQ(h, 12345u);
        EXPECT_EQ(plat::seam::LiveBlocks(), live);
        continue;
      }
      ASSERT_NE(h, 0u);
      std::string got(static_cast<const char*>(tauMemVarPtr(h)), std::strlen(c.bytes));
      EXPECT_EQ(got, c.bytes) << c.offset << "," << c.length << " compressed " << compress;
      // The block may be larger than the range, so only a lower bound is checked. The caller owns
      // it and has to free it.
      EXPECT_GE(tauMemVarSize(h), int32_t(std::strlen(c.bytes)));
      tauFreeMemVar(h);
    }
  }
  MemVar h = 12345;
  EXPECT_EQ(zrv2_ReadDataHandle(id_, kKey, 0, 0, 0, &h), ST_OK);  // segment 0: nothing happens
  EXPECT_EQ(h, 12345u);
  plat::seam::FailAllocation(1);
  EXPECT_EQ(zrv2_ReadDataHandle(id_, kKey, 1, 0, 0, &h), ST_NO_MEMORY);
  EXPECT_EQ(h, 12345u);

  EXPECT_EQ(zrv2_ReadSegBStr(id_, kKey, 0, 1, 2, 3), ST_OK);
  EXPECT_EQ(zrv2_ReadSegBStr(id_, kKey, 1, 1, 2, 3), ST_NO_MEMORY);
  EXPECT_EQ(zrv2_ReadSegBStr(id_, kKey, 2, 1, 2, 3), ST_BAD_SEG);
}
}  // namespace
