// The message switch: ZRV2_MESSAGES, read when a box is due, routes the box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/seams.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
using plat::MessageRoute;

void SetSetting(const char* value) {
#if defined(_WIN32)
  SetEnvironmentVariableA("ZRV2_MESSAGES", value);
#else
  if (value)
    setenv("ZRV2_MESSAGES", value, 1);
  else
    unsetenv("ZRV2_MESSAGES");
#endif
}

TEST(Messages, SettingsParse) {
  const struct {
    const char* setting;
    MessageRoute route;
  } cases[] = {
      {nullptr, MessageRoute::Box}, {"", MessageRoute::Box},        {"box", MessageRoute::Box},
      {"BOX", MessageRoute::Box},   {"stderr", MessageRoute::Stderr}, {"StdErr", MessageRoute::Stderr},
      {"debug", MessageRoute::Debug}, {"none", MessageRoute::None},  {"NONE", MessageRoute::None},
      {"nonexistent", MessageRoute::Box}, {"stderr ", MessageRoute::Box}, {"no", MessageRoute::Box},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::ParseMessageRoute(c.setting), c.route) << (c.setting ? c.setting : "(unset)");
}

TEST(Messages, LineIsCaptionTextAndEnd) {
  char line[64];
  EXPECT_EQ(plat::FormatMessageLine("Bad write pointer", "TrMain:zr_PullFast32", line, sizeof line), 40u);
  EXPECT_STREQ(line, "TrMain:zr_PullFast32: Bad write pointer\n");
  char small[8];
  EXPECT_EQ(plat::FormatMessageLine("text", "caption", small, sizeof small), 14u);
  EXPECT_STREQ(small, "caption");  // cut to the buffer, terminated
  EXPECT_EQ(plat::FormatMessageLine(nullptr, nullptr, line, sizeof line), 3u);
  EXPECT_STREQ(line, ": \n");
}

// The setting is read at each box, so a change between two boxes counts.
// What reaches standard error; a box (win32) and the debugger's output do not.
TEST(Messages, EachBoxFollowsTheSettingOfItsMoment) {
  const char* kLine = "TrMain:zr_PullFast32: Zarvo1.dll: Buffer overrun\n";
#if defined(_WIN32)
  const bool boxOnStderr = false;
#else
  const bool boxOnStderr = true;  // a box is the message sink here
#endif
  const struct {
    const char* setting;
    bool onStderr;
  } cases[] = {{"stderr", true}, {"none", false}, {"debug", boxOnStderr}, {"box", boxOnStderr},
               {nullptr, boxOnStderr}, {"STDERR", true}};
  plat::seam::CaptureMessages(false);
  for (const auto& c : cases) {
    SetSetting(c.setting);
    testing::internal::CaptureStderr();
    plat::ShowMessage("Zarvo1.dll: Buffer overrun", "TrMain:zr_PullFast32");
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.onStderr ? kLine : "") << (c.setting ? c.setting : "(unset)");
  }
  SetSetting(nullptr);
}
}  // namespace
