// System and module information through the platform's seams: the version
// record, free disk space, the UTC offset, and the bounded text copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/blocks.h"
#include "frame/lifecycle.h"
#include "frame/registry.h"
#include "host/sysinfo.h"
#include "platform/seams.h"

namespace {
using namespace zr;

TEST(HostSysinfo, BuildNumberOutsideTheNtFamilyIsItsLowHalf) {
  struct Case {
    uint32_t platform, major, minor, build;
    int32_t want;
  } cases[] = {
      {1, 4, 10, 0x040A08AEu, 0x08AE},  // Windows 98: major and minor repeat in the high half
      {1, 4, 0, 0x040003B6u, 0x03B6},   // Windows 95
      {2, 6, 1, 7601, 7601},
      {2, 10, 0, 0x00054F44u, 0x00054F44},  // NT: the whole value
  };
  for (const Case& c : cases) {
    plat::seam::SetOsVersion(c.platform, c.major, c.minor, c.build);
    int32_t p = -1, ma = -1, mi = -1, b = -1;
    EXPECT_EQ(GetOsVersionInfo(&p, &ma, &mi, &b), 0);
    EXPECT_EQ(p, int32_t(c.platform));
    EXPECT_EQ(ma, int32_t(c.major));
    EXPECT_EQ(mi, int32_t(c.minor));
    EXPECT_EQ(b, c.want) << c.platform << " " << c.build;
  }
  EXPECT_EQ(GetOsVersionInfo(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(HostSysinfo, DiskFreeUnits) {
  struct Case {
    uint64_t bytes;
    int32_t mib, kib;
  } cases[] = {
      {11051991040ull, 10540, 10792960},  // 10 GiB and 300 MiB
      {0, 0, 0},
      {(1ull << 20) - 1, 0, 1023},
      {(1ull << 41) - 1024, 2097151, 2147483647},
      {1ull << 41, 2097152, 2147483647},  // KiB saturate from 2 TiB on
      {~0ull, 2147483647, 2147483647},    // MiB too, instead of turning negative
  };
  for (const Case& c : cases) {
    plat::seam::SetDiskFree(c.bytes);
    EXPECT_EQ(DiskFreeMB("."), c.mib) << c.bytes;
    EXPECT_EQ(DiskFreeKB("."), c.kib) << c.bytes;
  }
  plat::seam::SetDiskFree(0, true);
  EXPECT_EQ(DiskFreeMB("."), -1);
  EXPECT_EQ(DiskFreeKB("."), -1);
}

TEST(HostSysinfo, DiskFreeRefusedOnWindows95) {
  LibraryShutdown();
  plat::seam::SetOsVersion(1, 4, 0, 950);
  LibraryStartup();
  EXPECT_EQ(Lib().OsType, 0);
  plat::seam::SetDiskFree(1ull << 30);
  EXPECT_EQ(DiskFreeMB("."), -1);
  EXPECT_EQ(DiskFreeKB("."), -1);
  LibraryShutdown();
  plat::seam::ClearOverrides();
  LibraryStartup();
  EXPECT_NE(Lib().OsType, 0);
}

TEST(HostSysinfo, DiskFreeOfNoDiskFails) {
  EXPECT_EQ(DiskFreeMB("/no/such/folder/anywhere"), -1);
  EXPECT_EQ(DiskFreeKB("/no/such/folder/anywhere"), -1);
}

TEST(HostSysinfo, ZuluDifFromTheHourFields) {
  struct Case {
    int64_t utc;  // seconds since 1970
    int offsetMinutes;
    int16_t want;
  } cases[] = {
      {19 * 3600 + 10 * 60, -300, 5},  // 14:10 local, five hours behind UTC
      {13 * 3600 + 10 * 60, 60, 23},   // 14:10 local, one hour ahead
      {13 * 3600 + 10 * 60, 0, 0},
      {23 * 3600 + 50 * 60, 20, 23},  // minutes are ignored: 23:50 UTC is 00:10 local
  };
  for (const Case& c : cases) {
    plat::seam::SetTime(1700000000 / 86400 * 86400 + c.utc);
    plat::seam::SetLocalOffsetMinutes(c.offsetMinutes);
    EXPECT_EQ(ZuluDif(), c.want) << c.utc << " " << c.offsetMinutes;
  }
}

// The version text is copied the way exeGetFileVersion copies: at most the
// buffer's string length, the buffer keeping its own terminator.
TEST(HostSysinfo, DllVersionIntoBuffersOfEveryCapacity) {
  char* text = reinterpret_cast<char*>(LockBlock(Lib().VersionString));
  ASSERT_NE(text, nullptr);
  std::string saved = text;
  std::strcpy(text, "1.2.3.4");
  struct Case {
    std::string buffer, want;
  } cases[] = {{std::string(20, ' '), "1.2.3.4"}, {std::string(7, ' '), "1.2.3.4"}, {"   ", "1.2"}, {"", ""}};
  for (const Case& c : cases) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    std::memcpy(buf, c.buffer.c_str(), c.buffer.size() + 1);
    GetDllVersion(buf);
    EXPECT_EQ(std::string(buf), c.want) << c.buffer.size();
    EXPECT_EQ(buf[c.buffer.size() + 1], '#') << "nothing beyond the buffer";
  }
  GetDllVersion(nullptr);
  std::strcpy(text, saved.c_str());
}

TEST(HostSysinfo, DllPathOfAMissingModule) {
  char buf[] = "          ";
  EXPECT_EQ(GetDllPath("no-such-module-zz.dll", buf), 1);
  EXPECT_EQ(std::string(buf), "          ");
  EXPECT_EQ(GetDllPath(nullptr, buf), 1);
  EXPECT_EQ(GetDllPath("", buf), 1);
}
}  // namespace
