// The temporary of a save: one name per target, so that what a killed save
// left is taken up by the next save of the same file instead of piling up.
#include "platform/platform.h"

namespace plat {
void SaveTempName(const char* name, size_t length, bool ignoreCase, char out[kSaveTempNameLength + 1]) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (ignoreCase && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    h = (h ^ c) * 16777619u;
  }
  static const char kHex[] = "0123456789abcdef";
  static const char kHead[] = ".zv2~";  // hidden on POSIX; no user names a file so
  size_t n = 0;
  for (const char* p = kHead; *p; ++p) out[n++] = *p;
  for (int shift = 28; shift >= 0; shift -= 4) out[n++] = kHex[(h >> shift) & 15];
  out[n] = 0;
}
}  // namespace plat
