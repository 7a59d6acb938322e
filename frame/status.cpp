/*
 * Turns a status code into its name or its text. Both switches expand from ZRV2_STATUS_LIST, so an
 * entry added there reaches both functions.
 */
#include "frame/status.h"

namespace zr {
const char* StatusName(int code) {
  switch (code) {
#define ZRV2_STATUS_NAME(name, value, text) \
  case value: return #name;
    ZRV2_STATUS_LIST(ZRV2_STATUS_NAME)
#undef ZRV2_STATUS_NAME
    default: return "?";
  }
}
const char* StatusText(int code) {
  switch (code) {
#define ZRV2_STATUS_TEXT(name, value, text) \
  case value: return text;
    ZRV2_STATUS_LIST(ZRV2_STATUS_TEXT)
#undef ZRV2_STATUS_TEXT
    default: return "unknown status";
  }
}
}  // namespace zr
