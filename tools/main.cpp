// zarvo2tool: container files and motion detection from the command line,
// over the library's exported interface.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common.h"

namespace {

const char* const kCommands[] = {"info", "test", "pack", "unpack", "motion", "motion-scan"};

void AddKeyOptions(CLI::App* cmd, zt::KeySource& key) {
  auto* env = cmd->add_option("--key-env", key.env, "Read the access key from this environment variable");
  auto* file = cmd->add_option("--key-file", key.file, "Read the access key from the first line of this file (- is standard input)");
  env->excludes(file);
  cmd->footer(
      "The access key is a 32-bit number, decimal or 0x hexadecimal. It is never taken from the command line "
      "and never printed.");
}

void AddMotionOptions(CLI::App* cmd, zt::MotionOptions& motion) {
  cmd->add_option("--watch", motion.watch,
                  "Watch a rectangle TOP,BOTTOM,LEFT,RIGHT in 1/10000 of the picture's height (top, bottom, "
                  "from the top edge) and width (left, right); repeatable (default: the whole picture)")
      ->allow_extra_args(false)
      ->type_name("T,B,L,R");
  cmd->add_option("--ignore", motion.ignore, "Stop watching a rectangle, same units; applied after --watch; repeatable")
      ->allow_extra_args(false)
      ->type_name("T,B,L,R");
  cmd->add_option("-t,--tolerance", motion.tolerance,
                  "A watched pixel changed when a colour channel differs by more than this")
      ->capture_default_str();
  cmd->add_option("--stat-limit", motion.statLimit,
                  "Channel differences beyond this count as above or below, others as within")
      ->capture_default_str();
  cmd->add_option("-w,--weights", motion.weights,
                  "Ten weights W0,...,W9: Wn is what a pixel with n changed pixels in its 3x3 block adds to "
                  "the index (halved for a changed pixel) [0,1,2,3,4,5,6,7,8,9]");
  cmd->add_option("--stop-limit", motion.stopLimit, "The index scan stops at the first pixel that adds more than this")
      ->capture_default_str();
}

std::string LibraryVersion() {
  std::string buffer(40, ' ');  // the export fills at most the text's length
  zrv2_GetDllVersion(buffer.data());
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer.empty() ? "unknown" : buffer;
}

int Fail(const std::string& command, const std::string& what, int code) {
  zt::FlushStdout();
  std::fprintf(stderr, "zarvo2tool: %s%s%s\n", command.c_str(), command.empty() ? "" : ": ", what.c_str());
  return code;
}

// What the commands printed must have reached standard output.
int CheckStdout(const std::string& command, int code) {
  zt::FlushStdout();
  if (zt::g.stdoutError == 0) return code;
  std::fprintf(stderr, "zarvo2tool: %s%scannot write standard output: %s\n", command.c_str(), command.empty() ? "" : ": ",
               std::strerror(zt::g.stdoutError));
  return code ? code : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string refusal = zt::os::AnsiArguments(args);
  if (!refusal.empty()) return Fail("", refusal, 2);
  // The library's decoder reports damage in a message box; a command-line
  // tool must never wait on a person, so the messages go to standard error.
  zt::os::SetDefaultEnv("ZRV2_MESSAGES", "stderr");

  CLI::App app{"zarvo2tool: inspect, check, make and rescue zarvo2 container files, and run motion detection on "
               "BMP frames."};
  app.allow_windows_style_options(false);  // options start with '-' only, so /paths stay paths
  app.fallthrough();
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", [] { return "zarvo2tool, library version " + LibraryVersion(); });
  app.add_flag("-q,--quiet", zt::g.quiet, "Print nothing but errors");
  app.add_flag("-v,--verbose", zt::g.verbose, "Print detail on standard error");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "zarvo2tool: " + std::string(e.what()) + " (see --help)\n";
  });
  app.footer("Every input may be - for standard input, every output - for standard output. Exit codes: 0 done, "
             "1 failed or damage found, 2 wrong command line.");

  zt::InfoOptions info;
  auto* infoCmd = app.add_subcommand("info", "Describe container files from their prefix and block tables");
  infoCmd->add_option("FILE", info.files, "Container files")->required();
  auto* brief = infoCmd->add_flag("--brief", info.brief, "One line per file");
  infoCmd->add_flag("--json", info.json, "A JSON array, one object per file")->excludes(brief);
  AddKeyOptions(infoCmd, info.key);

  zt::InfoOptions test;
  auto* testCmd =
      app.add_subcommand("test", "Check container files completely: prefix, descriptors, tables, every block decoded");
  testCmd->add_option("FILE", test.files, "Container files")->required();

  zt::PackOptions pack;
  auto* packCmd = app.add_subcommand("pack", "Make a container file from a data file (segment 1)");
  packCmd->add_option("DATA", pack.data, "File whose bytes become segment 1")->required();
  packCmd->add_option("OUTPUT", pack.output, "Container file to write")->required();
  packCmd->add_option("-n,--name", pack.name, "Container name: 1 to 8 characters, stored in upper case")->required();
  packCmd->add_option("--seg0", pack.segment0, "File whose bytes become segment 0 (default: empty)");
  packCmd->add_flag("-c,--compress", pack.compress, "Store segment 1 compressed, block by block");
  packCmd->add_option("-b,--block-size", pack.blockSize, "Block size of segment 1 in bytes (default 32000)")
      ->check(CLI::Range(1, 32767));
  packCmd->add_flag("-f,--force", zt::g.force, "Replace an existing output");
  AddKeyOptions(packCmd, pack.key);

  zt::UnpackOptions unpack;
  auto* unpackCmd = app.add_subcommand("unpack", "Write a segment's content to a file or to standard output");
  unpackCmd->add_option("FILE", unpack.file, "Container file")->required();
  unpackCmd->add_option("-o,--output", unpack.output, "Where to write the content; - is standard output")
      ->capture_default_str();
  unpackCmd->add_option("-s,--segment", unpack.segment, "Segment number, 0 or 1")
      ->check(CLI::Range(0, 1))
      ->capture_default_str();
  unpackCmd->add_option("--seg0", unpack.segment0, "Also write segment 0 to this file");
  unpackCmd->add_flag("--salvage", unpack.salvage,
                      "Give back what a damaged or truncated container still holds: intact blocks in place, zeros "
                      "for what is lost, and a list of the lost ranges (exit 1 when anything was lost)");
  unpackCmd->add_flag("-f,--force", zt::g.force, "Replace an existing output");
  AddKeyOptions(unpackCmd, unpack.key);

  zt::MotionOptions motion;
  auto* motionCmd = app.add_subcommand("motion", "Compare two 24-bit BMP frames: statistics, change map, motion index");
  motionCmd->add_option("A", motion.frameA, "First frame (24-bit BMP)")->required();
  motionCmd->add_option("B", motion.frameB, "Second frame of the same size (24-bit BMP)")->required();
  AddMotionOptions(motionCmd, motion);
  motionCmd->add_option("-m,--map", motion.map, "Write the change map as an 8-bit BMP file");
  motionCmd->add_option("--overlay", motion.overlay,
                        "Write frame B as a 24-bit BMP with changed pixels red and the watched area outlined yellow");
  motionCmd->add_flag("-f,--force", zt::g.force, "Replace existing outputs");
  motionCmd->footer("The change map shows not watched pixels black, watched green and changed dark green.");

  zt::ScanOptions scan;
  auto* scanCmd = app.add_subcommand(
      "motion-scan", "Compare each consecutive pair of a sequence of frames: counts and motion index per pair");
  scanCmd->add_option("FRAME", scan.frames, "24-bit BMP frames of one size, in order (at least two)")->required();
  AddMotionOptions(scanCmd, scan.motion);
  scanCmd->add_option("--plot", scan.plot, "Draw the index over the sequence, with the stop limit, as an SVG file");
  scanCmd->add_flag("-f,--force", zt::g.force, "Replace an existing plot");

  // An unknown subcommand is named as such, not as a missing one.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty() || a[0] == '-') continue;
    bool known = false;
    for (const char* c : kCommands) known = known || a == c;
    if (!known)
      return Fail("", "unknown subcommand '" + a + "' (the subcommands: info, test, pack, unpack, motion, motion-scan; "
                  "see --help)", 2);
    break;
  }

  std::vector<std::string> rest(args.rbegin(), args.rend() - 1);  // CLI11 takes them last first
  try {
    app.parse(rest);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return CheckStdout("", code == 0 ? 0 : 2);
  }

  std::string command = app.get_subcommands().front()->get_name();
  int code = 1;
  try {
    if (command == "info") code = zt::RunInfo(info);
    else if (command == "test") code = zt::RunTest(test);
    else if (command == "pack") code = zt::RunPack(pack);
    else if (command == "unpack") code = zt::RunUnpack(unpack);
    else if (command == "motion") code = zt::RunMotion(motion);
    else code = zt::RunMotionScan(scan);
  } catch (const zt::UsageError& e) {
    return CheckStdout(command, Fail(command, std::string(e.what()) + " (see --help)", 2));
  } catch (const std::bad_alloc&) {
    return CheckStdout(command, Fail(command, "out of memory: the work does not fit this process's memory", 1));
  } catch (const std::exception& e) {
    return CheckStdout(command, Fail(command, e.what(), 1));
  }
  return CheckStdout(command, code);
}
