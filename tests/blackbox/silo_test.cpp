#include <gtest/gtest.h>

#include "support/loader.h"

TEST(BlackBoxSilo, CountIsZeroAfterLoad) { EXPECT_EQ(ZR(zrv2_SiloCount)(), 0); }
