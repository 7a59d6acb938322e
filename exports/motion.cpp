// PLACEHOLDER: motion exports, replaced when that family lands.
#include "zarvo2/motion.h"
extern "C" {
int16_t ZRV2_API zrv2_MD4InitMask(int32_t, int32_t, int16_t, MemVar* out) { if (out) *out = 0; return 0; }
int16_t ZRV2_API zrv2_MD4MaskSize(MemVar, int32_t*, int32_t*) { return 1; }
int16_t ZRV2_API zrv2_MD4ApplyFrame(MemVar, int16_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int16_t ZRV2_API zrv2_MD4CheckFlood(int32_t) { return 0; }
int16_t ZRV2_API zrv2_MD4MotionIndex(MD4Record*) { return 1; }
int16_t ZRV2_API zrv2_MD4MergeDibs(MD4Record*) { return 1; }
}
