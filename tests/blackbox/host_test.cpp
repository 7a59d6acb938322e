// Host services through the built library: real files, the library's own
// path and version, the OS version, free disk space and the UTC offset,
// each against a figure the test finds for itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files.h"
#include "support/loader.h"
#include "support/tempdir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/statvfs.h>
#include <sys/utsname.h>
#endif

namespace {
using zrtest::ReadText;
using zrtest::WriteText;
// File calls, module paths, versions, disk space and the clock offset are compared with what the
// standard library or the operating system reports. Calls that return text take their capacity
// from the length of the text already in the buffer, so the tests pass buffers filled with spaces
// and often put a '#' after the terminator to catch a write too far. Figures that differ by
// platform are worked out in separate branches for Windows and for other systems.
std::string Spaces(size_t n) { return std::string(n, ' '); }

TEST(BlackBoxFiles, CreateWriteSeekReadClose) {
  zrtest::TempDir dir;
  std::string p = dir.File("data.bin");
  WriteText(p, "old contents");
  // The file calls return 0 for success and 1 for failure, while the existence check returns -1
  // for yes and 0 for no.
  EXPECT_EQ(ZR(intFileCreate)(p.c_str()), 0);
  EXPECT_EQ(ZR(intFileExists)(p.c_str()), -1);
  EXPECT_EQ(ZR(intFileSize)(p.c_str()), 0) << "create empties an existing file";

  uint32_t h = ZR(intFileOpen)(p.c_str(), 2, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ZR(intFileWrite)(h, "hello world", 11), 0);
  // Positions count from the start of the file, so 6 is the "w" of "world".
  EXPECT_EQ(ZR(intFileSeek)(h, 6), 0);
  char buf[16];
  std::memset(buf, '.', sizeof buf);
  EXPECT_EQ(ZR(intFileRead)(h, buf, 5), 0);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(ZR(intFileSeek)(h, 9), 0);
  std::memset(buf, '.', sizeof buf);
  // Two of the 11 bytes remain after position 9. The call reports 1 but still delivers "ld", and
  // the dot after them shows that the rest of the buffer was left alone.
  EXPECT_EQ(ZR(intFileRead)(h, buf, 5), 1) << "more than remains";
  EXPECT_EQ(std::string(buf, 3), "ld.");
  EXPECT_EQ(ZR(intFileClose)(h), 0);
  EXPECT_EQ(ReadText(p), "hello world");
  EXPECT_EQ(ZR(intFileSize)(p.c_str()), 11);

  EXPECT_EQ(ZR(intFileErase)(p.c_str()), 0);
  EXPECT_EQ(ZR(intFileExists)(p.c_str()), 0);
  // A missing file has size 0 just like an empty one, so only the existence check tells them
  // apart.
  EXPECT_EQ(ZR(intFileSize)(p.c_str()), 0);
  EXPECT_EQ(ZR(intFileCreate)(dir.File("no/such/folder").c_str()), 1);
}

TEST(BlackBoxFiles, OpenNeverCreatesAndShareCode16Excludes) {
  zrtest::TempDir dir;
  std::string p = dir.File("a.txt");
  EXPECT_EQ(ZR(intFileOpen)(p.c_str(), 1, 0), 0u);
  EXPECT_EQ(ZR(intFileExists)(p.c_str()), 0);

  WriteText(p, "abc");
  uint32_t first = ZR(intFileOpen)(p.c_str(), 0, 64);
  ASSERT_NE(first, 0u);
  // Code 16 asks for sole use, which fails while the first handle is open even though that handle
  // shares with everyone.
  EXPECT_EQ(ZR(intFileOpen)(p.c_str(), 0, 16), 0u);
  EXPECT_EQ(ZR(intFileLines)(p.c_str()), 1) << "the line count shares with readers and writers";
  ZR(intFileClose)(first);
  uint32_t exclusive = ZR(intFileOpen)(p.c_str(), 2, 16);
  ASSERT_NE(exclusive, 0u);
  EXPECT_EQ(ZR(intFileOpen)(p.c_str(), 0, 64), 0u);
  EXPECT_EQ(ZR(intFileLines)(p.c_str()), -1) << "cannot be opened";
  // Creating would empty the file, so the refusal matters: the text is still "abc" once the handle
  // is closed.
  EXPECT_EQ(ZR(intFileCreate)(p.c_str()), 1);
  ZR(intFileClose)(exclusive);
  EXPECT_EQ(ReadText(p), "abc");
}

TEST(BlackBoxFiles, LineCounts) {
  zrtest::TempDir dir;
  std::string p = dir.File("lines.txt");
  // Carriage return with line feed separates lines, and text after the last pair counts as one
  // more. A bare line feed separates nothing, so "a\nb\n" is 1. The two bytes "ab" count as 0,
  // although "abc" in the test above counts as 1.
  struct Case {
    std::string bytes;
    int32_t lines;
  } cases[] = {{"a\r\nb\r\n", 2}, {"a\r\nb", 2}, {"ab", 0}, {"a\nb\n", 1}, {"", 0}};
  for (const Case& c : cases) {
    WriteText(p, c.bytes);
    EXPECT_EQ(ZR(intFileLines)(p.c_str()), c.lines) << '"' << c.bytes << '"';
  }
  EXPECT_EQ(ZR(intFileLines)(dir.File("missing").c_str()), -1);
  // A path beyond 127 characters is taken whole.
  std::string sub = dir.File(std::string(60, 'd'));
  std::filesystem::create_directories(sub);
  // The whole path comes to 231 characters. The folder's own path has to stay within 230, or the
  // unsigned subtraction wraps round.
  std::string longPath = sub + "/" + std::string(230 - sub.size(), 'f');
  WriteText(longPath, "x\r\ny");
  EXPECT_EQ(ZR(intFileExists)(longPath.c_str()), -1);
  EXPECT_EQ(ZR(intFileSize)(longPath.c_str()), 4);
  EXPECT_EQ(ZR(intFileLines)(longPath.c_str()), 2);
}

// The library's own file, as the loader found it.
std::string OwnLibraryPath() {
#if defined(_WIN32)
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(GetModuleHandleA("zarvo2.dll"), path, MAX_PATH);
  return path;
#else
  // Links are resolved here, so the library has to report the real file and not a link to it.
  return std::filesystem::canonical(zrbb::LibraryPath()).string();
#endif
}

const char* OwnModuleName() {
#if defined(_WIN32)
  return "zarvo2.dll";
#else
  return zrbb::LibraryPath();
#endif
}

TEST(BlackBoxSysinfo, DllPathOfTheLibraryItself) {
  // On Windows the path is looked up through a module already in the process, so a library call
  // has to come first.
  ZR(zrv2_SiloCount)();  // loaded
  std::string own = OwnLibraryPath();
  ASSERT_FALSE(own.empty());
  std::string buf = Spaces(300);
  EXPECT_EQ(ZR(exeGetDllPath)(OwnModuleName(), buf.data()), 0);
  EXPECT_EQ(std::string(buf.c_str()), own);
  // Cut to the buffer's capacity, with the terminator in the buffer.
  char small[] = "     \0#";
  // Five spaces give a capacity of 5: five characters of the path, the terminator at index 5, and
  // the '#' at index 6 untouched.
  EXPECT_EQ(ZR(exeGetDllPath)(OwnModuleName(), small), 0);
  EXPECT_EQ(std::string(small), own.substr(0, 5));
  EXPECT_EQ(small[6], '#');

  char untouched[] = "    ";
  // An unknown module gives 1 and leaves the buffer as it was.
  EXPECT_EQ(ZR(exeGetDllPath)("no-such-module-zz.dll", untouched), 1);
  EXPECT_EQ(std::string(untouched), "    ");
}

// The version text the library made at load is its own file's version.
TEST(BlackBoxSysinfo, DllVersionIsTheOwnFilesVersion) {
  std::string path = Spaces(300);
  ASSERT_EQ(ZR(exeGetDllPath)(OwnModuleName(), path.data()), 0);
  std::string fromFile = Spaces(20), own = Spaces(20);
  EXPECT_EQ(ZR(exeGetFileVersion)(path.c_str(), fromFile.data()), 0);
  ZR(zrv2_GetDllVersion)(own.data());
  EXPECT_EQ(std::string(own.c_str()), ZRV2_TEST_VERSION);
  EXPECT_EQ(std::string(fromFile.c_str()), ZRV2_TEST_VERSION);

  char shortBuf[] = "   \0#";
  ZR(zrv2_GetDllVersion)(shortBuf);
  EXPECT_EQ(std::string(shortBuf), std::string(ZRV2_TEST_VERSION).substr(0, 3));
  EXPECT_EQ(shortBuf[4], '#');
  // Capacity 0 leaves room for the terminator alone.
  char empty[] = "\0#";
  ZR(zrv2_GetDllVersion)(empty);
  EXPECT_EQ(empty[1], '#');
}

TEST(BlackBoxSysinfo, FileVersionIntoBuffersOfEveryCapacity) {
#if defined(_WIN32)
  const char* path = "fixture_v1234.dll";  // made by the build next to the tests
  struct Case {
    size_t capacity;
    int16_t result;
    std::string text;
  } cases[] = {{20, 0, "1.2.3.4"}, {3, 4, "1.2"}, {0, 7, ""}};
  for (const Case& c : cases) {
    std::string buf = Spaces(c.capacity) + std::string(1, '\0') + "#";
    EXPECT_EQ(ZR(exeGetFileVersion)(path, buf.data()), c.result) << c.capacity;
    EXPECT_EQ(std::string(buf.c_str()), c.text) << c.capacity;
    EXPECT_EQ(buf[c.capacity + 1], '#');
  }
  char noVersion[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, noVersion, MAX_PATH);  // the test program has none
#else
  // Only the library's own file carries a version here.
  std::string noVersion = std::filesystem::canonical("/proc/self/exe").string();
#endif
  std::string buf = Spaces(20);
  // A file without a version is no error: the result is 0 and the text is emptied.
  EXPECT_EQ(ZR(exeGetFileVersion)(std::string(noVersion).c_str(), buf.data()), 0);
  EXPECT_EQ(std::string(buf.c_str()), "");
}

TEST(BlackBoxSysinfo, OsVersionAsTheSystemReportsIt) {
  int32_t platform = -1, major = -1, minor = -1, build = -1;
  EXPECT_EQ(ZR(zrv2_GetOSVersionInfo)(&platform, &major, &minor, &build), 0);
#if defined(_WIN32)
  OSVERSIONINFOA v;
  std::memset(&v, 0, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(platform, int32_t(v.dwPlatformId));
  EXPECT_EQ(major, int32_t(v.dwMajorVersion));
  EXPECT_EQ(minor, int32_t(v.dwMinorVersion));
  // Platform 2 is the NT line, where the build number fills the whole field. On the older line the
  // upper 16 bits repeat the version, so only the lower 16 count.
  EXPECT_EQ(build, int32_t(v.dwPlatformId == 2 ? v.dwBuildNumber : v.dwBuildNumber & 0xFFFF));
#else
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(platform, 2);
  // Conversion stops at the first dot, so a release of "5.15.0" gives 5.
  EXPECT_EQ(major, std::atoi(u.release));
#endif
  EXPECT_EQ(ZR(zrv2_OsType)(), major > 4 ? 3 : 1);
}

TEST(BlackBoxSysinfo, DiskFreeMatchesTheSystemsFigure) {
  zrtest::TempDir dir;
  std::string folder = dir.Path().string();
#if defined(_WIN32)
  ULARGE_INTEGER caller, total, all;
  ASSERT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &caller, &total, &all));
  uint64_t bytes = caller.QuadPart;
#else
  struct statvfs s;
  ASSERT_EQ(statvfs(folder.c_str(), &s), 0);
  // This counts the blocks open to ordinary users, without those kept for the superuser, and
  // widens to 64 bits before multiplying so that a large disk does not overflow.
  uint64_t bytes = uint64_t(s.f_bavail) * s.f_frsize;
#endif
  int64_t expected = int64_t(bytes >> 20);
  int32_t mb = ZR(zrv2_DiskFreeMB)(folder.c_str());
  int32_t kb = ZR(zrv2_DiskFreeKB)(folder.c_str());
  // Others write to the same disk meanwhile.
  EXPECT_NEAR(double(mb), double(expected), 64.0);
  // 2097152 MB is 2147483648 KB, one more than a signed 32-bit value holds, so from there on the
  // KB figure stays at its maximum.
  if (mb < 2097152)
    EXPECT_NEAR(double(kb) / 1024.0, double(mb), 64.0);
  else
    EXPECT_EQ(kb, 2147483647);

  std::string nowhere = dir.File("no/such/folder");
  EXPECT_EQ(ZR(zrv2_DiskFreeMB)(nowhere.c_str()), -1);
  EXPECT_EQ(ZR(zrv2_DiskFreeKB)(nowhere.c_str()), -1);
}

TEST(BlackBoxSysinfo, ZuluDifMatchesTheClock) {
  auto own = [] {
    std::time_t t = std::time(nullptr);
    int utc = std::gmtime(&t)->tm_hour;
    int local = std::localtime(&t)->tm_hour;
    // Adding 24 keeps the result between 0 and 23: 2 o'clock UTC against 21 local gives 5, and a
    // zone two hours ahead of UTC gives 22.
    return (utc - local + 24) % 24;
  };
  // The clock is read on both sides of the call because the difference can change in between, as
  // it does within the hour in a zone with a half-hour offset.
  int before = own();
  int16_t d = ZR(zrv2_ZuluDif)();
  int after = own();
  EXPECT_TRUE(d == before || d == after) << d;
}
}  // namespace
