// The fuzz targets' properties on every build: each input kept under
// tests/regressions/<target>/ (what the fuzzers found, and inputs that once
// showed a fault) and each starting input the library makes (fuzz/seeds.h)
// goes through the target's own entry function, natively and under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fuzz/fuzz_targets.h"
#include "fuzz/seeds.h"

namespace {
const zrfuzz::Target* Find(const std::string& name) {
  for (const zrfuzz::Target& t : zrfuzz::kTargets)
    if (name == t.name) return &t;
  return nullptr;
}

const char* Replay(const zrfuzz::Target& t, const zrfuzz::Bytes& input) {
  plat::seam::SetPlainFill(true);
  const char* why = t.entry(input.data(), input.size());
  plat::seam::TakeMessages();
  return why;
}

// Every kept input, by target.
template <class Each>
void ForEachKept(Each&& each) {
  const std::filesystem::path root = std::filesystem::path(ZRV2_SOURCE_DIR) / "tests" / "regressions";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
  for (const auto& dir : std::filesystem::directory_iterator(root)) {
    const zrfuzz::Target* t = Find(dir.path().filename().string());
    ASSERT_NE(t, nullptr) << "no fuzz target named " << dir.path().filename();
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      std::ifstream in(file.path(), std::ios::binary);
      each(*t, file.path().string(), zrfuzz::Bytes{std::istreambuf_iterator<char>(in), {}});
    }
  }
}

TEST(Regressions, KeptInputsHoldTheirTargetsProperties) {
  int inputs = 0;
  ForEachKept([&](const zrfuzz::Target& t, const std::string& name, const zrfuzz::Bytes& input) {
    const char* why = Replay(t, input);
    EXPECT_EQ(why, nullptr) << name << ": " << (why ? why : "");
    ++inputs;
  });
  EXPECT_GT(inputs, 0);
  EXPECT_EQ(zrv2_SiloCount(), 0);
}

// A machine whose disk takes no write (a full scratch space) makes file
// calls fail, rightly: no target may take that for a broken property.
TEST(Regressions, AFullDiskBreaksNoProperty) {
  auto replay = [](const zrfuzz::Target& t, const std::string& name, const zrfuzz::Bytes& input) {
    plat::seam::FailWrite(1, true);
    const char* why = Replay(t, input);
    plat::seam::FailWrite(0);
    EXPECT_EQ(why, nullptr) << name << ": " << (why ? why : "");
  };
  ForEachKept(replay);
  seeds::ForEachSeed([&](const char* name, const zrfuzz::Bytes& input) { replay(*Find(name), name, input); });
  EXPECT_EQ(zrv2_SiloCount(), 0);
}

TEST(Regressions, StartingInputsHoldTheirTargetsProperties) {
  std::map<std::string, int> seen;
  seeds::ForEachSeed([&](const char* name, const zrfuzz::Bytes& input) {
    const zrfuzz::Target* t = Find(name);
    ASSERT_NE(t, nullptr) << name;
    const char* why = Replay(*t, input);
    EXPECT_EQ(why, nullptr) << name << " seed " << seen[name] << ": " << (why ? why : "");
    ++seen[name];
  });
  for (const zrfuzz::Target& t : zrfuzz::kTargets) EXPECT_GT(seen[t.name], 0) << t.name;
  EXPECT_EQ(zrv2_SiloCount(), 0);
}
}  // namespace
