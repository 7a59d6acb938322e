// A workspace of the tests' own, and the storage's way of using it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/codec.h"
#include "container/blockcodec.h"

namespace codectest {
using Bytes = std::vector<uint8_t>;

class Codec : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zr::zr_InitWorkspace(&ws, 32700), 0); }
  void TearDown() override { zr::zr_FreeWorkspace(&ws); }

  // Encodes through the storage's call.
  int Push(const Bytes& plain) {
    std::memcpy(ws.PlainBuffer, plain.data(), plain.size());
    return zr::zr_PushFast32(&ws, int16_t(plain.size()));
  }
  Bytes Coded(int length) const { return Bytes(ws.CodedBuffer, ws.CodedBuffer + length); }
  // Puts a coded block into the coded buffer the way the storage does. The
  // bytes behind it read as codes no stream may hold, so a decoder that used
  // them would fail.
  void Load(const Bytes& coded) {
    std::memset(ws.CodedBuffer, 0xFF, zr::kCodedBufferSize);
    std::memcpy(ws.CodedBuffer, coded.data(), coded.size());
  }
  Bytes Pull(const Bytes& coded, int plainLength) {
    Load(coded);
    Bytes out(size_t(plainLength), 0xEE);
    EXPECT_EQ(zr::zr_PullFast32(&ws, int16_t(plainLength), out.data()), plainLength);
    return out;
  }
  zr::CodecWorkspace ws{};
};
}  // namespace codectest
