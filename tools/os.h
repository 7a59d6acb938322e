// zarvo2tool: the few system services the commands need, in their terms.
// This file and os.cpp are the only parts of the tool that see the operating
// system; the library itself is reached through its exports alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zt::os {

// An input: a named file, or standard input for "-". A pipe on standard
// input is copied to an unnamed temporary file first, so that every input can
// be read at any offset without holding it in memory.
class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  // Opens path; returns an empty text on success, otherwise why it failed in
  // the user's terms ("no such file", "is a directory", the system's reason).
  std::string Open(const std::string& path);
  const std::string& name() const { return name_; }
  int64_t size() const { return size_; }
  // Reads up to n bytes at offset; returns the count read (short only at the
  // end of the input), or -1 with the system's reason in *error.
  int64_t ReadAt(int64_t offset, void* data, size_t n, std::string* error);

 private:
  std::string name_;
  int64_t size_ = 0;
  int64_t base_ = 0;  // where a redirected standard input stood
  intptr_t handle_ = -1;
  bool owned_ = false;
};

// An output: a named file, written through a temporary beside it that
// replaces it only once complete; a device or a FIFO, written directly; or
// standard output for "-".
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();  // an output never committed is removed

  // Refuses an existing file unless force, and refuses what is one of the
  // inputs even with force. Returns an empty text on success.
  std::string Open(const std::string& path, bool force, const std::vector<std::string>& inputs);
  const std::string& name() const { return name_; }
  // Returns an empty text, or the system's reason for the failed write.
  std::string Write(const void* data, size_t n);
  // Flushes to the disk and puts the file in place.
  std::string Commit();

 private:
  std::string name_;    // what the user named
  std::string target_;  // the file replaced at the end (a link's target)
  std::string temp_;    // empty when written directly
  intptr_t handle_ = -1;
  bool stdout_ = false;
  bool done_ = false;
  int mode_ = -1;       // permissions to keep, -1 for a new file
  int64_t owner_ = -1, group_ = -1;
};

// The files in a folder whose names end in suffix (any case), in name
// order; false when path is no folder.
bool ListFolder(const std::string& path, const std::string& suffix, std::vector<std::string>* files);

bool StderrIsTerminal();
bool StdoutIsTerminal();
double Seconds();  // a monotonic clock

// Sets an environment variable unless the user already set it.
void SetDefaultEnv(const char* name, const char* value);

// Windows: the command line as ANSI text, rebuilt from its wide form so that
// an argument the ANSI code page cannot express is found instead of being
// turned into question marks. Returns an empty text or the refusal; args is
// left as given elsewhere.
std::string AnsiArguments(std::vector<std::string>& args);

}  // namespace zt::os
