/*
 * Holds the switches and counters through which tests steer the platform layer, and answers the
 * layer's calls about them. A setter turns a request such as "the third write from now" into an
 * absolute attempt number; the matching function in detail counts each attempt and compares.
 * Nearly everything sits in one State without a lock, so setting and consulting it must not
 * overlap between threads. Only the thread created and ended counts and the idle time are atomic,
 * because workers reach them.
 */
#include "platform/seams.h"

#include <atomic>

#include "platform/platform.h"

namespace plat {
namespace {
uint64_t workPasses = 0;
}
// Only ever adds, and ResetAll leaves the total alone, so a measurement is the difference of two
// WorkCount readings.
void CountWork(uint64_t passes) { workPasses += passes; }
}  // namespace plat

namespace plat::seam {
uint64_t WorkCount() { return plat::workPasses; }
namespace {
struct State {
  uint64_t allocCount = 0;
  uint64_t failAt = 0;  // allocation number that fails; 0 = off
  bool failAllAfter = false;
  bool failedSinceArmed = false;
  // Signed because NoteFree can outrun NoteAlloc: the win32 free also counts blocks the host
  // allocated itself.
  int64_t live = 0;
  bool plainFill = false;
  uint8_t pattern = 0xA5;
  uint64_t writeCount = 0, writeFailAt = 0;
  bool writeFailAll = false;
  uint64_t shortAt = 0;
  uint32_t shortBytes = 0;
  uint32_t readShortIn = 0;  // reads to go until the short one; 0 = off
  uint32_t readShortBytes = 0;
  bool timeSet = false;
  int64_t time = 0;
  bool tickSet = false;
  uint32_t tick = 0;
  bool offsetSet = false;
  int offset = 0;
  bool osSet = false;
  uint32_t os[4] = {};
  int disk = 0;
  uint64_t diskBytes = 0;
  bool capture = false;
  std::vector<Message> messages;
  SaveStep saveFail = SaveStep::None;
  unsigned processors = 0;  // 0 = the system's count
  uint64_t threadStarts = 0, threadFailAt = 0, threadsStarted = 0;
  bool threadFailAll = false;
};
// Built on the first call, so it is ready even when that call comes from another file's static
// initialiser.
State& S() {
  static State s;
  return s;
}
// Touched by worker threads too, so kept apart from the state above.
constinit std::atomic<uint64_t> threadsCreated{0}, threadsEnded{0};
constinit std::atomic<uint32_t> workerIdleMs{0};
}  // namespace

void FailAllocation(uint32_t nth, bool allAfter) {
  // With 10 attempts counted, nth = 3 stores 13, and the third ShouldFailAllocation from now
  // reaches it. Storing 0 is a safe "off", as the count is at least 1 when compared.
  S().failAt = nth ? S().allocCount + nth : 0;
  S().failAllAfter = allAfter;
  S().failedSinceArmed = false;
}
uint64_t AllocationCount() { return S().allocCount; }
bool AllocationFailedSinceArmed() { return S().failedSinceArmed; }
int64_t LiveBlocks() { return S().live; }
void SetPlainFill(bool on, uint8_t pattern) {
  S().plainFill = on;
  S().pattern = pattern;
}
void FailWrite(uint32_t nth, bool allAfter) {
  S().writeFailAt = nth ? S().writeCount + nth : 0;
  S().writeFailAll = allAfter;
}
void ShortWrite(uint32_t nth, uint32_t bytes) {
  // Numbered by the same writeCount as FailWrite, so both can be armed together on one sequence of
  // writes.
  S().shortAt = nth ? S().writeCount + nth : 0;
  S().shortBytes = bytes;
}
void ShortRead(uint32_t nth, uint32_t bytes) {
  // Kept as a remaining count, unlike the write seams: ReadLimit counts it down to 0, which also
  // switches it off.
  S().readShortIn = nth;
  S().readShortBytes = bytes;
}
void SetTime(int64_t t) {
  S().timeSet = true;
  S().time = t;
}
void SetTick(uint32_t tick) {
  S().tickSet = true;
  S().tick = tick;
}
void SetLocalOffsetMinutes(int minutes) {
  S().offsetSet = true;
  S().offset = minutes;
}
void ClearClock() {
  S().timeSet = S().tickSet = S().offsetSet = false;
}
void SetOsVersion(uint32_t p, uint32_t ma, uint32_t mi, uint32_t b) {
  S().osSet = true;
  S().os[0] = p;
  S().os[1] = ma;
  S().os[2] = mi;
  S().os[3] = b;
}
void SetDiskFree(uint64_t bytes, bool fail) {
  S().disk = fail ? 2 : 1;
  S().diskBytes = bytes;
}
void ClearOverrides() {
  S().osSet = false;
  S().disk = 0;
}
void CaptureMessages(bool on) {
  S().capture = on;
  // Switching off clears too, so messages not yet taken are lost; call TakeMessages first.
  S().messages.clear();
}
std::vector<Message> TakeMessages() {
  std::vector<Message> m;
  // The swap leaves an empty list behind while capturing goes on, so each message is handed out
  // once.
  m.swap(S().messages);
  return m;
}
void FailSaveStep(SaveStep step) { S().saveFail = step; }
void SetProcessorCount(unsigned n) { S().processors = n; }
void FailThreadStart(uint32_t nth, bool allAfter) {
  S().threadFailAt = nth ? S().threadStarts + nth : 0;
  S().threadFailAll = allAfter;
}
uint64_t ThreadsStarted() { return S().threadsStarted; }
uint64_t ThreadsCreated() { return threadsCreated.load(); }
uint64_t ThreadsEnded() { return threadsEnded.load(); }
void SetWorkerIdleMilliseconds(uint32_t ms) { workerIdleMs.store(ms); }
// Disarms the switches but keeps the running counts, so tests compare those before and after.
void ResetAll() {
  FailAllocation(0);
  SetPlainFill(false);
  FailWrite(0);
  ShortWrite(0, 0);
  ShortRead(0, 0);
  ClearClock();
  ClearOverrides();
  CaptureMessages(false);
  FailSaveStep(SaveStep::None);
  SetProcessorCount(0);
  FailThreadStart(0);
  SetWorkerIdleMilliseconds(0);
}

namespace detail {
bool ShouldFailAllocation() {
  State& s = S();
  ++s.allocCount;
  if (s.failAt == 0) return false;
  if (s.allocCount == s.failAt || (s.failAllAfter && s.allocCount > s.failAt)) {
    s.failedSinceArmed = true;
    return true;
  }
  return false;
}
void NoteAlloc() { ++S().live; }
void NoteFree() { --S().live; }
bool PlainFill(uint8_t* pattern) {
  *pattern = S().pattern;
  return S().plainFill;
}
int WriteOutcome(uint32_t* count) {
  State& s = S();
  ++s.writeCount;
  // Tested before the short write, so a write that is due for both fails outright.
  if (s.writeFailAt && (s.writeCount == s.writeFailAt || (s.writeFailAll && s.writeCount > s.writeFailAt)))
    return 1;
  if (s.shortAt && s.writeCount == s.shortAt) {
    // Only ever lowers: a limit of 100 on a write of 40 leaves 40, though the result is still 2.
    if (s.shortBytes < *count) *count = s.shortBytes;
    return 2;
  }
  return 0;
}
bool WriteAllowed(uint32_t count, uint32_t* wanted) {
  *wanted = count;
  return WriteOutcome(wanted) != 1;
}
void ReadLimit(uint32_t* count) {
  State& s = S();
  // The zero test must come first, or the decrement would wrap. From 2, the first read leaves 1
  // and passes; the second reaches 0 and is cut.
  if (s.readShortIn == 0 || --s.readShortIn != 0) return;
  if (s.readShortBytes < *count) *count = s.readShortBytes;
}
bool TimeOverride(int64_t* t) {
  if (S().timeSet) *t = S().time;
  return S().timeSet;
}
bool TickOverride(uint32_t* tick) {
  if (S().tickSet) *tick = S().tick;
  return S().tickSet;
}
bool LocalOffset(int* minutes) {
  if (S().offsetSet) *minutes = S().offset;
  return S().offsetSet;
}
bool OsVersionOverride(uint32_t v[4]) {
  if (!S().osSet) return false;
  for (int i = 0; i < 4; ++i) v[i] = S().os[i];
  return true;
}
int DiskFreeOverride(uint64_t* bytes) {
  *bytes = S().diskBytes;
  return S().disk;
}
bool CaptureMessage(const char* text, const char* caption) {
  if (!S().capture) return false;
  S().messages.push_back({text ? text : "", caption ? caption : ""});
  return true;
}
// Without the None test, asking about None would report a failure whenever nothing is armed.
bool SaveStepFails(SaveStep step) { return step != SaveStep::None && S().saveFail == step; }
bool ProcessorOverride(unsigned* n) {
  if (S().processors) *n = S().processors;
  return S().processors != 0;
}
bool ShouldFailThreadStart() {
  State& s = S();
  ++s.threadStarts;
  return s.threadFailAt && (s.threadStarts == s.threadFailAt || (s.threadFailAll && s.threadStarts > s.threadFailAt));
}
void NoteThreadStarted() { ++S().threadsStarted; }
void NoteThreadCreated() { threadsCreated.fetch_add(1); }
void NoteThreadEnded() { threadsEnded.fetch_add(1); }
uint32_t WorkerIdleMilliseconds(uint32_t standard) {
  // Relaxed is enough, as no other data is published through this value.
  const uint32_t ms = workerIdleMs.load(std::memory_order_relaxed);
  return ms ? ms : standard;
}
}  // namespace detail
}  // namespace plat::seam
