// Writes the fuzz targets' starting corpora (fuzz/seeds.h), one folder per
// target under the folder given.
#include <cstdio>
#include <filesystem>
#include <string>

#include "frame/lifecycle.h"
#include "fuzz/seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus <folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  zr::LibraryStartup();
  int count = 0;
  seeds::ForEachSeed([&](const char* target, const zrfuzz::Bytes& b) {
    std::filesystem::create_directories(root + "/" + target);
    zrfuzz::WriteBytes(root + "/" + target + "/seed" + std::to_string(count++), b);
  });
  zr::LibraryShutdown();
  std::printf("%d seeds in %s\n", count, root.c_str());
  return 0;
}
