// The status values hosts have compiled in: each name keeps its number, and
// the list holds no code that is not pinned here.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "zarvo2/types.h"

namespace {
struct Pinned {
  const char* name;
  int value;
};
constexpr Pinned kPinned[] = {
    {"ST_OK", 0},
    {"ST_SHRINK_FAILED", 1},
    {"ST_BAD_SILO", 122},
    {"ST_BAD_NAME", 123},
    {"ST_NO_MEMORY", 124},
    {"ST_FILE_OPEN", 126},
    {"ST_FILE_READ", 127},
    {"ST_FILE_MISSING", 128},
    {"ST_BAD_SIZE", 129},
    {"ST_BAD_RANGE", 130},
    {"ST_BAD_BUFFER", 131},
    {"ST_ACCESS_DENIED", 132},
    {"ST_SEG_NOT_LOADED", 133},
    {"ST_BAD_SEG", 134},
    {"ST_REGISTRY_FULL", -999},
};

struct Listed {
  const char* name;
  int value;
  const char* text;
};
constexpr Listed kListed[] = {
#define ZRV2_LISTED(name, value, text) {#name, name, text},
    ZRV2_STATUS_LIST(ZRV2_LISTED)
#undef ZRV2_LISTED
};

TEST(StatusValues, EveryCodeKeepsItsValue) {
  ASSERT_EQ(std::size(kListed), std::size(kPinned));
  std::set<int> values;
  for (size_t i = 0; i < std::size(kListed); ++i) {
    SCOPED_TRACE(kPinned[i].name);
    EXPECT_STREQ(kListed[i].name, kPinned[i].name);
    EXPECT_EQ(kListed[i].value, kPinned[i].value);
    EXPECT_GT(std::strlen(kListed[i].text), 0u);
    values.insert(kListed[i].value);
  }
  EXPECT_EQ(values.size(), std::size(kListed)) << "two names share a value";
  // The enum the hosts' C code sees carries the same numbers, and each fits
  // the 16-bit StatusCode.
  EXPECT_EQ(StatusCode(ST_BAD_SILO), 122);
  EXPECT_EQ(StatusCode(ST_REGISTRY_FULL), -999);
}
}  // namespace
