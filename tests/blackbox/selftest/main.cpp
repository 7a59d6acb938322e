// zarvo2-selftest: the black-box suite as one console program that a host's
// developer runs on the Windows machine itself. It loads the zarvo2.dll that
// stands beside it by name, as the host does, runs every case, and prints one
// line per family and a total; the exit code is 0 only when every case passed.
//
// The fixtures the cases open by name are carried in the program's resources
// and written to a folder of its own in the temporary folder, which is the
// current folder while the cases run and is removed afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = text ? text : "";
  LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return "error " + std::to_string(code) + (s.empty() ? "" : ": " + s);
}

// The case running and the counts so far, for the report of a crash.
std::string g_case;
int g_passed = 0, g_failed = 0;
class FixtureFolder;
FixtureFolder* g_fixtures = nullptr;
void RemoveFixtures();

// A case that crashes ends the run: name it, give the total with it counted
// as failed, and leave with 1 instead of the system's crash dialog.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* e) {
  std::printf("  CRASHED %s: exception 0x%08lX at %p\n", g_case.c_str(), e->ExceptionRecord->ExceptionCode,
              e->ExceptionRecord->ExceptionAddress);
  std::printf("%d passed, %d failed\n", g_passed, g_failed + 1);
  std::fflush(stdout);
  RemoveFixtures();
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

// One line per family (a test suite), the failures of its cases above it,
// and the total last.
class FamilyPrinter : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& test) override {
    g_case = std::string(test.test_suite_name()) + "." + test.name();
    named_ = false;
  }
  void OnTestEnd(const testing::TestInfo& test) override {
    if (test.result()->Failed())
      ++g_failed;
    else if (!test.result()->Skipped())
      ++g_passed;
  }
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed()) return;
    if (!named_) std::printf("  FAILED %s\n", g_case.c_str());
    named_ = true;
    std::string summary = result.summary();
    for (size_t at = 0; (at = summary.find('\n', at)) != std::string::npos && at + 1 < summary.size(); at += 5)
      summary.insert(at + 1, "    ");
    while (!summary.empty() && summary.back() == '\n') summary.pop_back();
    std::printf("    %s:%d: %s\n", result.file_name() ? BaseName(result.file_name()) : "?", result.line_number(),
                summary.c_str());
    std::fflush(stdout);
  }
  void OnTestSuiteEnd(const testing::TestSuite& suite) override {
    std::printf("%-20s %d passed, %d failed", suite.name(), suite.successful_test_count(), suite.failed_test_count());
    if (suite.skipped_test_count()) std::printf(", %d skipped", suite.skipped_test_count());
    std::printf("\n");
    std::fflush(stdout);
  }
  void OnTestProgramEnd(const testing::UnitTest& unit) override {
    std::printf("%d passed, %d failed\n", unit.successful_test_count(), unit.failed_test_count());
    std::fflush(stdout);
  }

 private:
  bool named_ = false;
};

// The fixtures: string n names the file, RCDATA n holds its bytes.
class FixtureFolder {
 public:
  bool Make() {
    char temp[MAX_PATH + 1] = {};
    if (!GetTempPathA(MAX_PATH, temp)) return Fail("no temporary folder", GetLastError());
    for (unsigned n = 0;; ++n) {
      path_ = std::string(temp) + "zarvo2-selftest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
      if (CreateDirectoryA(path_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS || n > 100) return Fail(path_.c_str(), GetLastError());
    }
    made_ = true;
    for (UINT id = 1;; ++id) {
      char name[MAX_PATH] = {};
      HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
      if (!res || !LoadStringA(GetModuleHandleA(nullptr), id, name, sizeof name)) break;
      const void* bytes = LockResource(LoadResource(nullptr, res));
      std::string file = path_ + "\\" + name;
      if (!bytes || !Write(file, bytes, SizeofResource(nullptr, res))) return Fail(file.c_str(), GetLastError());
      files_.push_back(file);
    }
    GetCurrentDirectoryA(MAX_PATH, previous_);
    if (!SetCurrentDirectoryA(path_.c_str())) return Fail(path_.c_str(), GetLastError());
    return true;
  }
  ~FixtureFolder() { Remove(); }
  void Remove() {
    if (previous_[0]) SetCurrentDirectoryA(previous_);
    for (const std::string& f : files_) DeleteFileA(f.c_str());
    files_.clear();
    if (made_ && !RemoveDirectoryA(path_.c_str()))
      std::fprintf(stderr, "zarvo2-selftest: cannot remove %s (%s)\n", path_.c_str(), SystemMessage(GetLastError()).c_str());
    made_ = false;
  }

 private:
  static bool Write(const std::string& file, const void* bytes, DWORD size) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, bytes, size, &written, nullptr) && written == size;
    return CloseHandle(h) && ok;
  }
  static bool Fail(const char* what, DWORD code) {
    std::fprintf(stderr, "zarvo2-selftest: fixture folder: %s (%s)\n", what, SystemMessage(code).c_str());
    return false;
  }

  std::string path_;
  std::vector<std::string> files_;
  char previous_[MAX_PATH + 1] = {};
  bool made_ = false;
};

// Started from Explorer, the program has a console of its own, which closes
// with it: keep the result on the screen until the user has read it.
void HoldOwnConsole() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;  // input from a file or a pipe
  std::printf("Press Enter to close this window.");
  std::fflush(stdout);
  std::getchar();
}

void RemoveFixtures() {
  if (g_fixtures) g_fixtures->Remove();
}

}  // namespace

int main(int argc, char** argv) {
  // No system dialog either: a DLL that cannot be loaded is an error code.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(OnCrash);
  // The decoder's message boxes go to standard error, whatever the user's
  // environment says (the library reads the process environment).
  SetEnvironmentVariableA("ZRV2_MESSAGES", "stderr");

  char self[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string beside(self, size_t(BaseName(self) - self));
  beside += "zarvo2.dll";
  if (GetFileAttributesA(beside.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "zarvo2-selftest: no zarvo2.dll beside %s\n", self);
    return 2;
  }
  // By name, as the host loads it: Windows looks beside the program first.
  HMODULE dll = LoadLibraryA("zarvo2.dll");
  if (!dll) {
    std::fprintf(stderr, "zarvo2-selftest: cannot load %s (%s)\n", beside.c_str(), SystemMessage(GetLastError()).c_str());
    return 2;
  }
  char loaded[MAX_PATH + 1] = {};
  GetModuleFileNameA(dll, loaded, MAX_PATH);
  OSVERSIONINFOA os;
  std::memset(&os, 0, sizeof os);
  os.dwOSVersionInfoSize = sizeof os;
  GetVersionExA(&os);
  std::printf("zarvo2-selftest %s on Windows %lu.%lu.%lu %s: %s\n", ZRV2_TEST_VERSION, os.dwMajorVersion,
              os.dwMinorVersion, os.dwBuildNumber & 0xFFFF, os.szCSDVersion, loaded);
  std::fflush(stdout);

  testing::InitGoogleTest(&argc, argv);
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(new FamilyPrinter);

  int status;
  {
    FixtureFolder fixtures;
    if (!fixtures.Make()) return 2;
    g_fixtures = &fixtures;
    status = RUN_ALL_TESTS();
    g_fixtures = nullptr;
  }
  HoldOwnConsole();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  return status == 0 && unit.failed_test_count() == 0 && unit.successful_test_count() > 0 ? 0 : 1;
}
