// Files of 2 GB and more, made sparse where the file system allows: every
// file export sees them (no 32-bit build may take them for missing files)
// and answers with the 32-bit size the file services give, or a status.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/loader.h"
#include "support/tempdir.h"

namespace {
// A file of the given size beginning with the marker; false where the file
// system cannot hold it.
bool MakeLarge(const std::string& path, uint64_t size, const std::string& marker) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << marker;
    if (!f) return false;
  }
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
  return !ec && std::filesystem::file_size(path, ec) == size && !ec;
}

TEST(BlackBoxLargeFiles, SizesBeyondThirtyOneBits) {
  struct Case {
    const char* what;
    uint64_t size;
    int32_t reported;  // intFileSize: the size's low 32 bits
  } cases[] = {
      {"2 GB exactly", 1ull << 31, INT32_MIN},
      {"3 GB", 3ull << 30, -(1 << 30)},
      {"4 GB and 100 bytes", (1ull << 32) + 100, 100},
      {"4 GB exactly", 1ull << 32, 0},
  };
  zrtest::TempDir dir;
  const std::string marker = "zarvo2 large file marker: the first bytes of a vast file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("large.bin");
    if (!MakeLarge(path, c.size, marker)) GTEST_SKIP() << "this file system holds no file of " << c.size << " bytes";

    EXPECT_EQ(ZR(intFileExists)(path.c_str()), -1);
    EXPECT_EQ(ZR(intFileSize)(path.c_str()), c.reported);
    EXPECT_EQ(ZR(intFileLines)(path.c_str()), -1);  // no block holds it

    const uint32_t h = ZR(intFileOpen)(path.c_str(), 0, 0);
    ASSERT_NE(h, 0u);
    std::string head(marker.size(), '?');
    EXPECT_EQ(ZR(intFileRead)(h, head.data(), int32_t(head.size())), 0);
    EXPECT_EQ(head, marker);
    EXPECT_EQ(ZR(intFileClose)(h), 0);

    // No container file is that large: a status, never "nothing there".
    SiloId loaded = 77;
    EXPECT_NE(ZR(zrv2_LoadSiloFile)(&loaded, 0, path.c_str(), 0), ST_OK);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(ZR(zrv2_SiloCount)(), 0);

    // Its first bytes still make a content; the whole file makes none.
    SiloId id = 0;
    ASSERT_EQ(ZR(zrv2_CreateSilo)("large", 0, 0, 2, &id), ST_OK);
    EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, 0, path.c_str(), 1, 0, int32_t(marker.size()), 0, 1), ST_OK);
    std::string got(marker.size(), '?');
    EXPECT_EQ(ZR(zrv2_ReadData)(id, 0, 1, 0, int32_t(got.size()), got.data(), 0), ST_OK);
    EXPECT_EQ(got, marker);
    EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, 0, path.c_str(), 1, 0, -1, 0, 0), ST_NO_MEMORY);
    EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_OK);
    std::filesystem::remove(path);
  }
}
}  // namespace
