// Test seams of the platform layer. Only tests reach these; the exported
// interface has none. Both halves consult them at the calls they govern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::seam {

// Allocation failure, as a countdown: FailAllocation(n) makes the n-th block
// allocation (or in-place resize) from now on fail (1 = the next one); with
// allAfter every later one fails too. 0 switches it off.
void FailAllocation(uint32_t nth, bool allAfter = false);
uint64_t AllocationCount();  // allocation attempts since the process started
bool AllocationFailedSinceArmed();
// Live blocks allocated through the layer and not yet freed.
int64_t LiveBlocks();

// Fill every plain (non-zeroed) block with a pattern, so that code that
// wrongly relies on zeroed memory fails.
void SetPlainFill(bool on, uint8_t pattern = 0xA5);

// File writes: FailWrite(n) makes the n-th write from now fail outright;
// ShortWrite(n, k) makes it write only k bytes. 0 switches off.
void FailWrite(uint32_t nth, bool allAfter = false);
void ShortWrite(uint32_t nth, uint32_t bytes);
// File reads: ShortRead(n, k) makes the n-th read from now give at most k
// bytes, as a file that reports more than it holds does. 0 switches off.
void ShortRead(uint32_t nth, uint32_t bytes);

// Saves through a temporary (FileSaveWhole): FailSaveStep(step) makes that
// step of every save fail until FailSaveStep(SaveStep::None). Open fails the
// temporary's open and the direct one alike.
enum class SaveStep { None, Open, Write, Flush, Rename };
void FailSaveStep(SaveStep step);

// Clock: a fixed current time (seconds since 1970) and tick count, and a
// local-time offset from UTC in minutes (local = UTC + offset).
void SetTime(int64_t secondsSince1970);
void SetTick(uint32_t tick);
void SetLocalOffsetMinutes(int minutes);
void ClearClock();

// OS version record and free disk space overrides.
void SetOsVersion(uint32_t platformId, uint32_t major, uint32_t minor, uint32_t build);
void SetDiskFree(uint64_t bytes, bool fail = false);
void ClearOverrides();

// Worker threads: SetProcessorCount(n) makes ProcessorCount answer n (0: the
// system's count again); FailThreadStart(n) makes the n-th thread start from
// now fail (1 = the next one), with allAfter every later one too (0: off).
void SetProcessorCount(unsigned n);
void FailThreadStart(uint32_t nth, bool allAfter = false);
uint64_t ThreadsStarted();  // jobs handed to a worker thread since the process started
// Threads the layer created for workers, and those that have since ended (or
// are on their way out, past the last of their work); a worker that parks
// between jobs (win32) is created once for many jobs.
uint64_t ThreadsCreated();
uint64_t ThreadsEnded();
// How long a parked worker waits for its next job before it ends (0: the
// layer's own time); a worker already waiting sees a change on its next wait.
void SetWorkerIdleMilliseconds(uint32_t ms);

// Passes reported through plat::CountWork since the process started.
uint64_t WorkCount();

// Message boxes: captured instead of shown (POSIX: instead of the sink).
struct Message {
  std::string text, caption;
};
void CaptureMessages(bool on);
std::vector<Message> TakeMessages();

// Everything back to normal.
void ResetAll();

// ---- used by the two halves -------------------------------------------------
namespace detail {
bool ShouldFailAllocation();  // counts the attempt
void NoteAlloc();
void NoteFree();
bool PlainFill(uint8_t* pattern);
// 0: write normally; 1: fail; 2: short (count receives the bytes to write)
int WriteOutcome(uint32_t* count);
// The same as a yes/no: false when the write is to fail; *wanted receives
// the bytes to write (count, or fewer for a short write).
bool WriteAllowed(uint32_t count, uint32_t* wanted);
// Lowers *count to what the read may give (a short read).
void ReadLimit(uint32_t* count);
bool TimeOverride(int64_t* t);
bool TickOverride(uint32_t* tick);
bool LocalOffset(int* minutes);
bool OsVersionOverride(uint32_t v[4]);
int DiskFreeOverride(uint64_t* bytes);  // 0 none, 1 value, 2 fail
bool CaptureMessage(const char* text, const char* caption);
bool SaveStepFails(SaveStep step);
bool ProcessorOverride(unsigned* n);
bool ShouldFailThreadStart();  // counts the attempt
void NoteThreadStarted();
// From any thread, workers included.
void NoteThreadCreated();
void NoteThreadEnded();
uint32_t WorkerIdleMilliseconds(uint32_t standard);
}  // namespace detail

}  // namespace plat::seam
