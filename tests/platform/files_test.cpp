// The platform's file layer, the same on both builds: handles, access,
// sharing, short reads, the write seam, delete and replace.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "platform/seams.h"
#include "support/files.h"
#include "support/tempdir.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
using plat::FileHandle;
using plat::kInvalidFile;

using zrtest::ReadText;
using zrtest::WriteText;

// Follows one handle through its life. Creating gives a handle that can both write and read, and
// reads and writes share one position, which is why the seek comes before the first read.
TEST(PlatformFiles, CreateWriteReadRoundTrip) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.bin");
  WriteText(p, "old contents");
  FileHandle h = plat::FileCreateAlways(p.c_str());
  // The two ways to open fail differently: FileCreateAlways gives kInvalidFile, FileOpenExisting
  // gives 0. A caller must test for the right one.
  ASSERT_NE(h, kInvalidFile);
  ASSERT_NE(h, 0u);
  uint32_t size = 99;
  ASSERT_TRUE(plat::FileSizeOf(h, &size));
  EXPECT_EQ(size, 0u) << "create empties an existing file";
  uint32_t n = 0;
  EXPECT_TRUE(plat::FileWrite(h, "hello", 5, &n));
  EXPECT_EQ(n, 5u);
  ASSERT_TRUE(plat::FileSeek(h, 1));
  char buf[8] = {};
  EXPECT_TRUE(plat::FileRead(h, buf, 3, &n));
  EXPECT_EQ(std::string(buf, n), "ell");
  // Past the end: what is there is placed, the read is not exact.
  std::memset(buf, 0, sizeof buf);
  // The position is 1 + 3 = 4 of 5 bytes, so a request for 5 places one byte, sets the count to 1
  // and returns false. A caller that accepts a short tail must look at the count.
  EXPECT_FALSE(plat::FileRead(h, buf, 5, &n));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(buf[0], 'o');
  EXPECT_TRUE(plat::FileClose(h));
  EXPECT_EQ(ReadText(p), "hello");
  EXPECT_TRUE(plat::FileStat(p.c_str(), &size));
  EXPECT_EQ(size, 5u);
}

TEST(PlatformFiles, OpenExistingNeverCreates) {
  zrtest::TempDir dir;
  std::string p = dir.File("missing.bin");
  // 7 is no known access code, and it must not create the file either. The FileStat below would
  // find a file left by any of these opens.
  for (int access : {0, 1, 2, 7}) EXPECT_EQ(plat::FileOpenExisting(p.c_str(), access, 0), 0u) << access;
  uint32_t size;
  EXPECT_FALSE(plat::FileStat(p.c_str(), &size));
}

TEST(PlatformFiles, AccessCodesLimitTheHandle) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.bin");
  WriteText(p, "abcd");
  char c;
  uint32_t n;
  struct Case {
    int access;
    // Codes 0, 1 and 2 give reading, writing and both. Other codes still open the file, but the
    // handle can only seek, tell the size and close.
    bool read, write;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, false, false}, {-1, false, false}};
  for (const Case& k : cases) {
    FileHandle h = plat::FileOpenExisting(p.c_str(), k.access, 0);
    ASSERT_NE(h, 0u) << k.access;
    EXPECT_EQ(plat::FileRead(h, &c, 1, &n), k.read) << k.access;
    // A successful read has moved the position by one. Back at the start, the write replaces 'a'
    // with 'a', so the file is the same for the next case.
    ASSERT_TRUE(plat::FileSeek(h, 0));
    EXPECT_EQ(plat::FileWrite(h, "a", 1, &n), k.write) << k.access;
    uint32_t size = 0;
    EXPECT_TRUE(plat::FileSizeOf(h, &size)) << k.access;
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(plat::FileClose(h));
  }
}

TEST(PlatformFiles, ShareCodes) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.bin");
  WriteText(p, "abcd");
  // first handle (access, share), second handle (access, share), second opens?
  struct Case {
    int a1, s1, a2, s2;
    bool opens;
  } cases[] = {
      {0, 16, 0, 0, false}, {0, 0, 0, 16, false},  {2, 0, 2, 0, true},   {2, 64, 0, 64, true},
      {0, 32, 0, 32, true}, {0, 32, 1, 32, false}, {1, 48, 1, 48, true}, {1, 48, 0, 48, false},
      {0, 32, 0, 0, true},  {2, 32, 0, 32, false},  {0, 99, 0, 0, false}, {0, -1, 0, 0, false},
  };
  for (const Case& k : cases) {
    FileHandle h1 = plat::FileOpenExisting(p.c_str(), k.a1, k.s1);
    ASSERT_NE(h1, 0u);
    FileHandle h2 = plat::FileOpenExisting(p.c_str(), k.a2, k.s2);
    // Not an ASSERT, so that both handles are closed after a mismatch and the next case starts
    // with a free file.
    EXPECT_EQ(h2 != 0, k.opens) << k.a1 << "/" << k.s1 << " then " << k.a2 << "/" << k.s2;
    if (h2) plat::FileClose(h2);
    plat::FileClose(h1);
  }
  // A created file is held without sharing until it is closed.
  FileHandle c = plat::FileCreateAlways(p.c_str());
  ASSERT_NE(c, kInvalidFile);
  EXPECT_EQ(plat::FileOpenExisting(p.c_str(), 0, 0), 0u);
  EXPECT_EQ(plat::FileCreateAlways(p.c_str()), kInvalidFile);
  plat::FileClose(c);
  FileHandle again = plat::FileOpenExisting(p.c_str(), 0, 16);
  EXPECT_NE(again, 0u);
  plat::FileClose(again);
}

#if !defined(_WIN32)
// Towards another process the share mode is a lock: an exclusive handle
// there keeps this process out, and a shared one keeps an exclusive open out.
TEST(PlatformFiles, ShareLocksReachOtherProcesses) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.bin");
  WriteText(p, "abcd");
  for (int childShare : {16, 64}) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child opens the file itself, reports over one pipe and then blocks on the other, which
    // keeps its handle open while the parent tries. It leaves through _exit, so it neither unwinds
    // into the test runner nor destroys its copy of the temporary folder object.
    if (child == 0) {
      char c = plat::FileOpenExisting(p.c_str(), 0, childShare) ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!read(done[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    // Waiting for the report makes sure the child holds the file before the parent's first open.
    // Without it the result would depend on timing.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    FileHandle shared = plat::FileOpenExisting(p.c_str(), 0, 64);
    FileHandle exclusive = plat::FileOpenExisting(p.c_str(), 0, 16);
    EXPECT_EQ(shared != 0, childShare != 16) << childShare;
    EXPECT_EQ(exclusive, 0u) << childShare;
    if (shared) plat::FileClose(shared);
    (void)!write(done[1], "x", 1);
    int status = 0;
    // The child must be gone before the next round, as its lock would otherwise still be in force.
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  }
  FileHandle h = plat::FileOpenExisting(p.c_str(), 0, 16);
  EXPECT_NE(h, 0u) << "the lock went with the other process";
  plat::FileClose(h);
}
#endif

TEST(PlatformFiles, CreateRefusedKeepsTheHeldFile) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.bin");
  WriteText(p, "keep");
  FileHandle h = plat::FileOpenExisting(p.c_str(), 0, 32);
  ASSERT_NE(h, 0u);
  // Creating empties a file, so the refusal has to come before the truncation, or "keep" would be
  // lost.
  EXPECT_EQ(plat::FileCreateAlways(p.c_str()), kInvalidFile);
  plat::FileClose(h);
  EXPECT_EQ(ReadText(p), "keep");
}

TEST(PlatformFiles, InvalidHandles) {
  char c = 0;
  uint32_t n = 7, size = 7;
  for (FileHandle h : {FileHandle(0), kInvalidFile}) {
    EXPECT_FALSE(plat::FileSizeOf(h, &size));
    EXPECT_FALSE(plat::FileRead(h, &c, 1, &n));
    // n was 7 before the call: a failed read must clear the count, so that no caller uses bytes
    // that were never placed.
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(plat::FileWrite(h, &c, 1, &n));
    EXPECT_FALSE(plat::FileSeek(h, 0));
    EXPECT_FALSE(plat::FileClose(h));
  }
  zrtest::TempDir dir;
  std::string p = dir.File("a.bin");
  WriteText(p, "x");
  FileHandle h = plat::FileOpenExisting(p.c_str(), 0, 0);
  ASSERT_TRUE(plat::FileClose(h));
#ifndef _WIN32
  // Handles are not reused, so a closed one is no file any more. (Windows
  // may hand the same value out again.)
  EXPECT_FALSE(plat::FileSizeOf(h, &size));
  EXPECT_FALSE(plat::FileClose(h));
#endif
}

TEST(PlatformFiles, WriteSeamFailsOrShortens) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.bin");
  FileHandle h = plat::FileCreateAlways(p.c_str());
  ASSERT_NE(h, kInvalidFile);
  uint32_t n = 0;
  // Counted from here, the second write fails and places nothing. ShortWrite(1, 2) then cuts the
  // next write to 2 bytes. Each seam acts once, so "jk" goes through and follows directly: "abc" +
  // "gh" + "jk".
  plat::seam::FailWrite(2);
  EXPECT_TRUE(plat::FileWrite(h, "abc", 3, &n));
  EXPECT_FALSE(plat::FileWrite(h, "def", 3, &n));
  EXPECT_EQ(n, 0u);
  plat::seam::ShortWrite(1, 2);
  EXPECT_FALSE(plat::FileWrite(h, "ghi", 3, &n));
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(plat::FileWrite(h, "jk", 2, &n));
  plat::FileClose(h);
  EXPECT_EQ(ReadText(p), "abcghjk");
}

TEST(PlatformFiles, SeekBeyondSignedRangeFails) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.bin");
  WriteText(p, "abc");
  FileHandle h = plat::FileOpenExisting(p.c_str(), 0, 0);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(plat::FileSeek(h, 10));  // past the end is a position like any other
  // The offset parameter is unsigned, but 0x80000000 is one more than a signed 32-bit position can
  // hold.
  EXPECT_FALSE(plat::FileSeek(h, 0x80000000u));
  plat::FileClose(h);
}

TEST(PlatformFiles, Delete) {
  zrtest::TempDir dir;
  std::string b = dir.File("b.bin");
  WriteText(b, "old");
  // Not while a handle holds the file.
  FileHandle h = plat::FileOpenExisting(b.c_str(), 0, 0);
  ASSERT_NE(h, 0u);
  // Even a handle opened just for reading blocks the delete, and the file keeps its contents.
  EXPECT_FALSE(plat::FileDelete(b.c_str()));
  plat::FileClose(h);
  EXPECT_EQ(ReadText(b), "old");

  uint32_t size;
  EXPECT_TRUE(plat::FileDelete(b.c_str()));
  EXPECT_FALSE(plat::FileStat(b.c_str(), &size));
  EXPECT_FALSE(plat::FileDelete(b.c_str()));
}

TEST(PlatformFiles, FoldersAreNoFiles) {
  zrtest::TempDir dir;
  uint32_t size = 7;
  // A true result from FileStat therefore does not mean that the path can be opened: both opens
  // below refuse the folder, each with its own failure value.
  EXPECT_TRUE(plat::FileStat(dir.Path().string().c_str(), &size));  // _stat knows folders
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(plat::FileOpenExisting(dir.Path().string().c_str(), 0, 0), 0u);
  EXPECT_EQ(plat::FileCreateAlways(dir.Path().string().c_str()), kInvalidFile);
}
// A file without write permission is read-only for every caller, a
// privileged one too (the test may well run as root), as on Windows.
TEST(PlatformFiles, ReadOnlyFilesAreOnlyRead) {
  zrtest::TempDir dir;
  std::string p = dir.File("ro.bin");
  WriteText(p, "keep");
  std::filesystem::permissions(p, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                      std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const struct {
    int access;
    bool opens;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}};
  for (const auto& c : cases) {
    FileHandle h = plat::FileOpenExisting(p.c_str(), c.access, 0);
    EXPECT_EQ(h != 0, c.opens) << c.access;
    if (h) plat::FileClose(h);
  }
  EXPECT_EQ(plat::FileCreateAlways(p.c_str()), kInvalidFile);
  EXPECT_EQ(ReadText(p), "keep");
  // Write permission comes back before the folder object goes out of scope, since a read-only file
  // can resist deletion on Windows.
  std::filesystem::permissions(p, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}
}  // namespace
