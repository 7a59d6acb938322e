// Motion-detection exports.
#include "frame/lock.h"
#include "motion/motion.h"
#include "zarvo2/motion.h"

using namespace zr;

extern "C" {
int16_t ZRV2_API zrv2_MD4InitMask(int32_t width, int32_t height, int16_t fill, MemVar* outMask) {
  const ExportLock lock;
  return InitMask(width, height, fill, outMask);
}
int16_t ZRV2_API zrv2_MD4MaskSize(MemVar mask, int32_t* outWidth, int32_t* outHeight) {
  const ExportLock lock;
  return MaskSize(mask, outWidth, outHeight);
}
// The edges come in the order top, bottom, left, right. All four have the same type, so the
// compiler will not notice a swapped pair.
int16_t ZRV2_API zrv2_MD4ApplyFrame(MemVar mask, int16_t value, int32_t top, int32_t bottom, int32_t left,
                                    int32_t right) {
  const ExportLock lock;
  return ApplyFrame(mask, value, top, bottom, left, right);
}
// Ignores its argument and returns 0 without needing the lock.
int16_t ZRV2_API zrv2_MD4CheckFlood(int32_t) { return 0; }
// The record belongs to the caller, and the lock does not cover the caller's own changes to it
// from another thread.
int16_t ZRV2_API zrv2_MD4MotionIndex(MD4Record* record) {
  const ExportLock lock;
  return MotionIndex(record);
}
int16_t ZRV2_API zrv2_MD4MergeDibs(MD4Record* record) {
  const ExportLock lock;
  return MergeDibs(record);
}
}
