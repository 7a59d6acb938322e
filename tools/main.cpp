// zarvo2tool: container files and motion detection from the command line,
// over the library's exported interface.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>

#include "common.h"

namespace {

// Turns the command line into one option struct per command and passes the chosen one to its Run
// function, whose result becomes the exit code. CLI11 writes straight into the fields of these
// structs, so they live in main and must outlast the parsing. Parsing fills the options of the
// command that was given, and the command's name then picks the function. An exception from a
// command becomes one line on standard error.
void AddKeyOptions(CLI::App* cmd, zt::KeySource& key) {
  auto* env = cmd->add_option("--key-env", key.env, "Read the access key from this environment variable");
  auto* file = cmd->add_option("--key-file", key.file, "Read the access key from the first line of this file");
  // Naming both sources is a parse error, so a KeySource filled here has one name at most.
  env->excludes(file);
  cmd->footer(
      "The access key is a 32-bit number, decimal or 0x hexadecimal. It is never taken from the command line "
      "and never printed.");
}

// The 40 blanks are the room the export may write to. The text is cut at its first zero byte, so a
// reply of 5 characters leaves a string of 5, and an empty reply becomes "unknown".
std::string LibraryVersion() {
  std::string buffer(40, ' ');  // the export fills at most the text's length
  zrv2_GetDllVersion(buffer.data());
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer.empty() ? "unknown" : buffer;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zarvo2tool: inspect and make zarvo2 container files, and run motion detection on BMP frames."};
  // Exactly one command is required; front() after the parse relies on it.
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", [] { return "zarvo2tool, library version " + LibraryVersion(); });
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "zarvo2tool: " + std::string(e.what()) + " (see --help)\n";
  });

  zt::InfoOptions info;
  auto* infoCmd = app.add_subcommand("info", "Describe container files: prefix, key state, segments and blocks");
  infoCmd->add_option("FILE", info.files, "Container files")->required();
  AddKeyOptions(infoCmd, info.key);

  zt::PackOptions pack;
  auto* packCmd = app.add_subcommand("pack", "Make a container file from a data file (segment 1)");
  packCmd->add_option("DATA", pack.data, "File whose bytes become segment 1")->required();
  packCmd->add_option("OUTPUT", pack.output, "Container file to write (replaced if it exists)")->required();
  packCmd->add_option("-n,--name", pack.name, "Container name: 1 to 8 characters, stored in upper case")->required();
  packCmd->add_option("--seg0", pack.segment0, "File whose bytes become segment 0 (default: empty)");
  packCmd->add_flag("-c,--compress", pack.compress, "Store segment 1 compressed, block by block");
  // Without -b the field stays 0, which selects the library's default. The range is checked only
  // for a value that was given, so an explicit 0 is refused.
  packCmd->add_option("-b,--block-size", pack.blockSize, "Block size of segment 1 in bytes (default 32000)")
      ->check(CLI::Range(1, 32767));
  AddKeyOptions(packCmd, pack.key);

  zt::UnpackOptions unpack;
  auto* unpackCmd = app.add_subcommand("unpack", "Write a segment's content to a file or to standard output");
  unpackCmd->add_option("FILE", unpack.file, "Container file")->required();
  unpackCmd->add_option("-o,--output", unpack.output, "Where to write the content; - is standard output")
      ->capture_default_str();
  unpackCmd->add_option("-s,--segment", unpack.segment, "Segment number, 0 or 1")
      ->check(CLI::Range(0, 1))
      ->capture_default_str();
  AddKeyOptions(unpackCmd, unpack.key);

  zt::MotionOptions motion;
  auto* motionCmd = app.add_subcommand("motion", "Compare two 24-bit BMP frames: statistics, change map, motion index");
  motionCmd->add_option("A", motion.frameA, "First frame (24-bit BMP)")->required();
  motionCmd->add_option("B", motion.frameB, "Second frame of the same size (24-bit BMP)")->required();
  // Each use of the option takes a single value. Without allow_extra_args(false) the list would go
  // on collecting, and in "--watch 0,5000,0,5000 a.bmp b.bmp" it would swallow the two frame
  // names.
  motionCmd->add_option("--watch", motion.watch,
                        "Watch a rectangle TOP,BOTTOM,LEFT,RIGHT in 1/10000 of the picture's height (top, bottom, "
                        "from the top edge) and width (left, right); repeatable (default: the whole picture)")
      ->allow_extra_args(false)
      ->type_name("T,B,L,R");
  motionCmd->add_option("--ignore", motion.ignore,
                        "Stop watching a rectangle, same units; applied after --watch; repeatable")
      ->allow_extra_args(false)
      ->type_name("T,B,L,R");
  motionCmd->add_option("-t,--tolerance", motion.tolerance,
                        "A watched pixel changed when a colour channel differs by more than this")
      ->capture_default_str();
  motionCmd->add_option("--stat-limit", motion.statLimit,
                        "Channel differences beyond this count as above or below, others as within")
      ->capture_default_str();
  motionCmd->add_option("-w,--weights", motion.weights,
                        "Ten weights W0,...,W9: Wn is what a pixel with n changed pixels in its 3x3 block adds to "
                        "the index (halved for a changed pixel) [0,1,2,3,4,5,6,7,8,9]");
  motionCmd->add_option("--stop-limit", motion.stopLimit,
                        "The index scan stops at the first pixel that adds more than this")
      ->capture_default_str();
  motionCmd->add_option("-m,--map", motion.map, "Write the change map as an 8-bit BMP file");
  motionCmd->footer(
      "The change map shows not watched pixels black, watched green and changed dark green.");

  // CLI11 reports --help and --version as exceptions too. exit prints the text that belongs to
  // each and returns 0 for those two; its various codes for real errors are folded into 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  std::string command = app.get_subcommands().front()->get_name();
  try {
    if (command == "info") return zt::RunInfo(info);
    if (command == "pack") return zt::RunPack(pack);
    if (command == "unpack") return zt::RunUnpack(unpack);
    // The parser accepts four names and three are handled above, so this is motion. A new command
    // needs its own line before this one.
    return zt::RunMotion(motion);
  } catch (const std::exception& e) {
    // What the command has already printed goes out first, so that the error line follows it when
    // both streams end in the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo2tool: %s: %s\n", command.c_str(), e.what());
    return 1;
  }
}
