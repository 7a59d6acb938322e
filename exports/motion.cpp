// Motion-detection exports.
#include "motion/motion.h"
#include "zarvo2/motion.h"

using namespace zr;

extern "C" {
int16_t ZRV2_API zrv2_MD4InitMask(int32_t width, int32_t height, int16_t fill, MemVar* outMask) {
  return InitMask(width, height, fill, outMask);
}
int16_t ZRV2_API zrv2_MD4MaskSize(MemVar mask, int32_t* outWidth, int32_t* outHeight) {
  return MaskSize(mask, outWidth, outHeight);
}
int16_t ZRV2_API zrv2_MD4ApplyFrame(MemVar mask, int16_t value, int32_t top, int32_t bottom, int32_t left,
                                    int32_t right) {
  return ApplyFrame(mask, value, top, bottom, left, right);
}
int16_t ZRV2_API zrv2_MD4CheckFlood(int32_t) { return 0; }
int16_t ZRV2_API zrv2_MD4MotionIndex(MD4Record* record) { return MotionIndex(record); }
int16_t ZRV2_API zrv2_MD4MergeDibs(MD4Record* record) { return MergeDibs(record); }
}
