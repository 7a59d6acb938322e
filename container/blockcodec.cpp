// The two calls through which the block store reaches the codec.
#include "container/blockcodec.h"

#include "codec/codec.h"
#include "platform/platform.h"

namespace zr {
namespace {
constexpr const char* kCaption = "TrMain:zr_PullFast32";
// Block lengths arrive as int16_t, so 32767 is the longest block either buffer must take.
static_assert(kCodedBufferSize >= uint32_t(LzwEncodeRoom(32767)), "a block and its abandoned batch fit");
static_assert(kPlainBufferSize >= 32767, "a block fits the plain buffer");
}  // namespace

int16_t zr_PushFast32(CodecWorkspace* ws, int16_t length) {
  // Without a workspace the block simply stays plain.
  if (length <= 2 || !WorkspaceReady(ws)) return kPushTooShort;
  return int16_t(LzwEncode(ws->TableArea, ws->PlainBuffer, length, ws->CodedBuffer));
}

namespace {
int32_t Pull(CodecWorkspace* ws, int16_t plainLength, uint8_t* destination, bool tested) {
  // Tested before the workspace, so an empty block succeeds even without one.
  if (plainLength <= 0) return 0;
  if (!WorkspaceReady(ws)) return kPullNoWorkspace;
  uint8_t* out = destination ? destination : ws->PlainBuffer;
  if (!tested && !plat::IsWritable(out, size_t(plainLength))) {
    plat::ShowMessageUnlocked("Bad write pointer", kCaption);
    return kPullBadWritePointer;
  }
  // The input limit is the whole coded buffer, not the block's stored length, which is why
  // PullBlock clears the bytes behind a block before calling.
  const int32_t status = LzwDecode(ws->TableArea, ws->CodedBuffer, int32_t(kCodedBufferSize), out, plainLength);
  if (status == kLzwBadOutput) {
    // A destination inside the decoder's own tables or input: refused unread.
    plat::ShowMessageUnlocked("Bad write pointer", kCaption);
    return kPullBadWritePointer;
  }
  // The decoder's own status goes back unchanged; only kLzwBadOutput is turned into
  // kPullBadWritePointer above.
  if (status != 0) plat::ShowMessageUnlocked("Zarvo1.dll: Buffer overrun", kCaption);
  return status;
}
}  // namespace

int32_t zr_PullChecked(CodecWorkspace* ws, int16_t plainLength, uint8_t* destination) {
  return Pull(ws, plainLength, destination, false);
}

int32_t zr_PullTested(CodecWorkspace* ws, int16_t plainLength, uint8_t* destination) {
  // A null destination means the workspace's plain buffer, which the caller's test did not cover,
  // so it is still probed.
  return Pull(ws, plainLength, destination, destination != nullptr);
}

int16_t zr_PullFast32(CodecWorkspace* ws, int16_t plainLength, uint8_t* destination) {
  (void)zr_PullChecked(ws, plainLength, destination);
  // The length comes back even after a failure; a missing workspace does not even show a message
  // box.
  return plainLength;
}
}  // namespace zr
