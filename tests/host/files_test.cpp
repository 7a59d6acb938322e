// Flat files: existence and size, create and erase, open with its codes,
// exact reads, and the line count.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/files.h"
#include "platform/seams.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace {
using namespace zr;

using zrtest::ReadText;
using zrtest::WriteText;

// The open file's size as the platform reports it; -1 when the handle has none.
int64_t HandleSize(FileHandle h) {
  // Both halves start at zero and are read only after FileSizeOf succeeds, so a bad handle yields
  // -1 and not a size of 0.
  uint32_t low = 0, high = 0;
  if (!plat::FileSizeOf(h, &low, &high)) return -1;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return int64_t(uint64_t(high) << 32 | low);
}

// CR LF pairs are what counts: a lone CR or LF ends no line, so "a\nb\n" is one unfinished line.
// Text after the last pair adds one ("a\r\nb" gives 2), yet the two bytes "ab" give 0.
TEST(HostFiles, LineCounts) {
  zrtest::TempDir dir;
  struct Case {
    std::string bytes;
    int32_t lines;
  } cases[] = {
      {"a\r\nb\r\n", 2}, {"a\r\nb", 2}, {"abc", 1}, {"ab", 0}, {"\r\n", 1}, {"a\nb\n", 1}, {"", 0},
      {"\r\n\r\n\r\n", 3}, {"a\rb\r\n", 1},
  };
  // The cases share one path, so each WriteText has to replace the whole content; bytes left from
  // a longer case would change the next count.
  for (const Case& c : cases) {
    std::string p = dir.File("lines.txt");
    WriteText(p, c.bytes);
    EXPECT_EQ(FileLines(p.c_str()), c.lines) << '"' << c.bytes << '"';
  }
  // Failure is -1 because 0 is already the answer for an empty file.
  EXPECT_EQ(FileLines(dir.File("missing.txt").c_str()), -1);
  EXPECT_EQ(FileLines(dir.Path().string().c_str()), -1) << "a folder exists but does not open";
}

// The file is held in one block of its size: without one there is no count.
TEST(HostFiles, LineCountWithoutMemoryIsMinusOne) {
  zrtest::TempDir dir;
  std::string p = dir.File("lines.txt");
  WriteText(p, "a\r\nb\r\nc\r\n");
  int64_t live = plat::seam::LiveBlocks();
  plat::seam::FailAllocation(1);
  EXPECT_EQ(FileLines(p.c_str()), -1);
  // Shows that the armed failure was really reached, so the -1 came from the missing block and not
  // from a failed open.
  EXPECT_TRUE(plat::seam::AllocationFailedSinceArmed());
  plat::seam::FailAllocation(0);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
  EXPECT_EQ(FileLines(p.c_str()), 3);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
}

// A file that reports more bytes than a read gives (a kernel attribute file
// does): the count must not come from bytes that were never read.
TEST(HostFiles, LineCountOfAShortReadIsMinusOne) {
  zrtest::TempDir dir;
  std::string p = dir.File("lines.txt");
  WriteText(p, "a\r\nb\r\nc\r\n");
  plat::seam::ShortRead(1, 4);
  EXPECT_EQ(FileLines(p.c_str()), -1);
  // With the seam switched off the same file counts 3, which ties the -1 above to the short read
  // alone.
  plat::seam::ShortRead(0, 0);
  EXPECT_EQ(FileLines(p.c_str()), 3);
}

TEST(HostFiles, ExistsAndSize) {
  zrtest::TempDir dir;
  std::string empty = dir.File("empty"), missing = dir.File("missing"), full = dir.File("full");
  WriteText(empty, "");
  WriteText(full, "12345");
  // Size 0 stands for a missing file as well as an empty one; only FileExists tells them apart,
  // with -1 for yes.
  EXPECT_EQ(FileSize(missing.c_str()), 0);
  EXPECT_EQ(FileSize(empty.c_str()), 0);
  EXPECT_EQ(FileSize(full.c_str()), 5);
  EXPECT_EQ(FileExists(missing.c_str()), 0);
  EXPECT_EQ(FileExists(empty.c_str()), -1);
  EXPECT_EQ(FileExists(nullptr), 0);
  EXPECT_EQ(FileSize(nullptr), 0);
}

// Paths beyond 127 characters work whole in every path operation.
TEST(HostFiles, LongPaths) {
  zrtest::TempDir dir;
  std::string sub = dir.File(std::string(60, 'd'));
  std::filesystem::create_directories(sub);
  // Pads the whole path to 240 characters: a folder path of 100 takes a slash and 139 letters. The
  // folder path must stay below 239, or the unsigned subtraction wraps.
  std::string p = sub + "/" + std::string(240 - sub.size() - 1, 'f');
  ASSERT_GT(p.size(), 127u);
  ASSERT_EQ(FileCreate(p.c_str()), 0);
  WriteText(p, "x\r\ny\r\n");
  EXPECT_EQ(FileExists(p.c_str()), -1);
  EXPECT_EQ(FileSize(p.c_str()), 6);
  EXPECT_EQ(FileLines(p.c_str()), 2);
  FileHandle h = FileOpen(p.c_str(), 0, 0);
  EXPECT_NE(h, 0u);
  // Closed before the erase, because a held file would stay and FileErase would still return 0.
  FileCloseHandle(h);
  EXPECT_EQ(FileErase(p.c_str()), 0);
  EXPECT_EQ(FileExists(p.c_str()), 0);
}

TEST(HostFiles, CreateAndErase) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.txt");
  WriteText(p, "contents");
  EXPECT_EQ(FileCreate(p.c_str()), 0);
  EXPECT_EQ(FileExists(p.c_str()), -1);
  EXPECT_EQ(FileSize(p.c_str()), 0) << "an existing file is emptied";
  EXPECT_EQ(FileCreate(dir.File("no/such/folder.txt").c_str()), 1);

  EXPECT_EQ(FileErase(p.c_str()), 0);
  EXPECT_EQ(FileExists(p.c_str()), 0);
  EXPECT_EQ(FileErase(p.c_str()), 0) << "a missing file: nothing to do";
  // A held file stays; the failure is not reported.
  WriteText(p, "held");
  FileHandle h = FileOpen(p.c_str(), 0, 0);
  ASSERT_NE(h, 0u);
  // The 0 says nothing about success here; only reading the file back after the close shows that
  // it survived.
  EXPECT_EQ(FileErase(p.c_str()), 0);
  FileCloseHandle(h);
  EXPECT_EQ(ReadText(p), "held");
}

TEST(HostFiles, OpenOfAMissingFileCreatesNothing) {
  zrtest::TempDir dir;
  std::string p = dir.File("missing.txt");
  EXPECT_EQ(FileOpen(p.c_str(), 2, 0), 0u);
  EXPECT_EQ(FileOpen(p.c_str(), 1, 0), 0u);
  EXPECT_EQ(FileExists(p.c_str()), 0);

  WriteText(p, "abc");
  FileHandle h = FileOpen(p.c_str(), 0, 32);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(HandleSize(h), 3);
  FileCloseHandle(h);
}

TEST(HostFiles, ShareCode16RefusesASecondOpen) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.txt");
  WriteText(p, "abc");
  FileHandle first = FileOpen(p.c_str(), 0, 64);
  ASSERT_NE(first, 0u);
  // The sharing check works both ways: code 16 is refused because another handle is already open,
  // though that one shares freely.
  EXPECT_EQ(FileOpen(p.c_str(), 0, 16), 0u);
  FileHandle second = FileOpen(p.c_str(), 2, 0);
  EXPECT_NE(second, 0u) << "others may read and write";
  FileCloseHandle(second);
  FileCloseHandle(first);

  // This open succeeds only because both earlier handles are closed. From here on it turns away
  // even openers that ask for no exclusivity.
  FileHandle exclusive = FileOpen(p.c_str(), 0, 16);
  ASSERT_NE(exclusive, 0u);
  EXPECT_EQ(FileOpen(p.c_str(), 0, 64), 0u);
  EXPECT_EQ(FileOpen(p.c_str(), 0, 0), 0u);
  EXPECT_EQ(FileCreate(p.c_str()), 1) << "held: not emptied";
  FileCloseHandle(exclusive);
  EXPECT_EQ(ReadText(p), "abc");
}

TEST(HostFiles, ReadPastTheEndPlacesWhatIsThere) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.txt");
  WriteText(p, "abcdef");
  FileHandle h = FileOpen(p.c_str(), 0, 0);
  ASSERT_NE(h, 0u);
  char buf[16];
  std::memset(buf, '.', sizeof buf);
  EXPECT_EQ(FileReadExact(h, buf, 4), 0);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  std::memset(buf, '.', sizeof buf);
  // Four of six bytes are consumed, so a request for ten places "ef", leaves the rest of the
  // buffer alone and returns 1.
  EXPECT_EQ(FileReadExact(h, buf, 10), 1);
  EXPECT_EQ(std::string(buf, 4), "ef..");
  EXPECT_EQ(FileSeekTo(h, 1), 0);
  EXPECT_EQ(FileReadExact(h, buf, 0), 0);
  std::memset(buf, '.', sizeof buf);
  EXPECT_EQ(FileReadExact(h, buf, -1), 1) << "a negative count reads nothing";
  EXPECT_EQ(buf[0], '.');
  // Reading "bc" from offset 1 proves that neither the zero nor the negative count moved the
  // position.
  EXPECT_EQ(FileReadExact(h, buf, 2), 0);
  EXPECT_EQ(std::string(buf, 2), "bc");
  FileCloseHandle(h);
}

// Seek, write and close report nothing; the file shows what happened.
TEST(HostFiles, SeekWriteCloseAlwaysZero) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.txt");
  WriteText(p, "abc");
  FileHandle h = FileOpen(p.c_str(), 2, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(FileSeekTo(h, 1), 0);
  // The trace from "abc": X lands at offset 1, the failed Y writes nothing and leaves the position
  // at 2, the refused seek keeps it there, and Z replaces the "c". The result is "aXZ", still
  // three bytes.
  EXPECT_EQ(FileWriteBytes(h, "X", 1), 0);
  plat::seam::FailWrite(1);
  EXPECT_EQ(FileWriteBytes(h, "Y", 1), 0);
  EXPECT_EQ(FileSeekTo(h, -5), 0);  // refused, the position stays
  EXPECT_EQ(FileWriteBytes(h, "Z", 1), 0);
  EXPECT_EQ(FileWriteBytes(h, "W", -1), 0);
  EXPECT_EQ(HandleSize(h), 3);
  EXPECT_EQ(FileCloseHandle(h), 0);
  EXPECT_EQ(FileCloseHandle(h), 0) << "closed twice";
  EXPECT_EQ(ReadText(p), "aXZ");
  // The results are joined with OR, so the sum is 0 only if each call on handle 0 returned 0.
  EXPECT_EQ(FileSeekTo(0, 0) | FileWriteBytes(0, "a", 1) | FileCloseHandle(0), 0);
}

TEST(HostFiles, HandleSizeOfInvalidHandles) {
  EXPECT_EQ(HandleSize(0), -1);
  EXPECT_EQ(HandleSize(kInvalidFile), -1);
  char c;
  // Unlike seek, write and close, a read does report a handle that is no file.
  EXPECT_EQ(FileReadExact(0, &c, 1), 1);
}
}  // namespace
