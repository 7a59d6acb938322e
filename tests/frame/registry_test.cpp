#include <gtest/gtest.h>

#include "frame/frame.h"
#include "frame/registry.h"

TEST(Registry, StartsEmpty) { EXPECT_EQ(zr::CountSilos(), 0); }
