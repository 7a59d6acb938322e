// The routing switch of the message boxes, shared by both halves.
#include <cstring>

#include "platform/platform.h"

namespace plat {
namespace {
// Only a is folded to lower case, A to Z alone, so b must be passed in lower case.
bool SameWord(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
    if (x != *b) return false;
  }
  // Both must end together: "std" against "stderr" stops with b at 'e' and fails.
  return *a == 0 && *b == 0;
}
}  // namespace

MessageRoute ParseMessageRoute(const char* setting) {
  if (!setting) return MessageRoute::Box;
  if (SameWord(setting, "stderr")) return MessageRoute::Stderr;
  if (SameWord(setting, "debug")) return MessageRoute::Debug;
  if (SameWord(setting, "none")) return MessageRoute::None;
  return MessageRoute::Box;
}

size_t FormatMessageLine(const char* text, const char* caption, char* buffer, size_t capacity) {
  const char* parts[] = {caption ? caption : "", ": ", text ? text : "", "\n"};
  size_t need = 0;
  for (const char* p : parts) {
    size_t n = std::strlen(p);
    // Written as need + 1 so that a capacity of 0 does not wrap; a full buffer still lets need
    // grow.
    if (capacity > need + 1) {
      size_t room = capacity - 1 - need;
      std::memcpy(buffer + need, p, n < room ? n : room);
    }
    need += n;
  }
  // Capacity 8 with "Err" and "disk" keeps "Err: di", terminates at index 7 and returns 10.
  if (capacity) buffer[need < capacity ? need : capacity - 1] = 0;
  return need;
}
}  // namespace plat
