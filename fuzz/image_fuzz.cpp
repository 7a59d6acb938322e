// Images handed in: any block given to zrv2_HSLOToSilo, in any mode, with the
// image's own key, none or a wrong one. Property: the call never reads or
// writes outside the block and answers 0, 122 or 132; a refused block stays
// the caller's and unchanged (122) or is gone (132), and the registry is as it
// was. An adopted container reads the same whole and by ranges, through every
// read and hand-out; saved and loaded again, or handed out and adopted again,
// it reads the same; after an edit it holds what the edit made of it (or, on
// a refusal, what it held). Nothing leaks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "container/prefix.h"
#include "fuzz/examine.h"
#include "fuzz/fuzz_targets.h"

namespace zrfuzz {
namespace {
// The key the image's own prefix holds (0 when it has none to read).
int32_t ImageKey(MemVar block) {
  uint8_t pfx[68];
  if (!zr::LockImage(block) || zr::ReadImagePrefix(block, pfx) != ST_OK) return 0;
  return zr::Rd32s(pfx + 20);
}

// A hand-out brings the prefix's data offsets up to date and changes nothing
// else; *seen becomes the view after it.
const char* Settle(SiloId id, int32_t key, Seen* seen) {
  ZF_CHECK(zrv2_SiloPtrAndSize(id, key, nullptr, nullptr) == ST_OK);
  Seen settled;
  ZF_TRY(Examine(id, key, 0, &settled));
  for (int at : {36, 52}) std::memcpy(seen->prefix.data() + at, settled.prefix.data() + at, 4);
  ZF_CHECK(settled == *seen);
  return nullptr;
}

const char* DataOut(SiloId id, int32_t key, const Seen& seen);

// Saves the container and loads the file again; hands its image out and
// adopts a copy: both must read as it does.
const char* RoundTrips(SiloId id, int32_t key, const Seen& seen) {
  Owned own;
  const std::string path = Scratch::File("image.slo");
  if (const StatusCode saved = zrv2_SaveSiloFile(id, key, path.c_str())) {
    ZF_CHECK(FileStatus(saved) && ScratchFailing());
    return nullptr;
  }
  SiloId loaded = 0;
  ZF_CHECK(zrv2_LoadSiloFile(&loaded, 0, path.c_str(), 0) == ST_OK && loaded != 0);
  own.Keep(loaded);
  Seen again;
  ZF_TRY(Examine(loaded, key, 0, &again));
  ZF_CHECK(again == seen);

  MemVar image = 0;
  ZF_CHECK(zrv2_SiloToHSLO(id, key, &image) == ST_OK);
  MemVar copy = BlockOf(BytesOf(image));
  ZF_CHECK(copy != 0);
  SiloId adopted = 0;
  if (zrv2_HSLOToSilo(copy, key, 0, &adopted) != ST_OK) {
    tauFreeMemVar(copy);
    ZF_CHECK(!"a handed-out image is adopted again");
  }
  own.Keep(adopted);
  ZF_TRY(Examine(adopted, key, 0, &again));
  ZF_CHECK(again == seen);
  return DataOut(id, key, seen);
}

// Segment 1 handed out as a block by ranges and written to a data file: the
// content the reads gave, or, where they found a block that does not decode,
// the refusal with nothing handed out and the file untouched.
const char* DataOut(SiloId id, int32_t key, const Seen& seen) {
  if (SegCountOf(seen) != 2 || seen.vast) return nullptr;
  const int32_t n = zr::Rd32s(seen.prefix.data() + 52 + 8);  // also when the reads failed
  const std::pair<int32_t, int32_t> ranges[] = {{0, 0}, {n / 2, 7}, {n / 3, -1}, {0, n}};
  for (auto [at, length] : ranges) {
    if (n < 0) break;  // a damaged size: no range of it exists
    MemVar block = 5;
    const StatusCode st = zrv2_ReadDataHandle(id, key, 1, at, length, &block);
    if (seen.st1 == ST_OK) {
      ZF_CHECK(st == ST_OK && block != 0);
      const int32_t count = std::min(length < 1 ? n - at : length, n - at);
      const Bytes got = BytesOf(block);
      tauFreeMemVar(block);
      ZF_CHECK(got.size() >= size_t(count) && std::equal(got.begin(), got.begin() + count, seen.seg1.begin() + at));
    } else if (st == ST_OK) {
      tauFreeMemVar(block);  // a range of blocks that decode
    } else {
      ZF_CHECK(st == ST_BAD_SILO && block == 0);
    }
  }
  MemVar beyond = 5;
  if (n >= 0) ZF_CHECK(zrv2_ReadDataHandle(id, key, 1, n + 1, 0, &beyond) == ST_NO_MEMORY && beyond == 5);

  const std::string path = Scratch::File("image.dat");
  const Bytes before = {'k', 'e', 'p', 't'};
  if (!WriteBytes(path, before)) return nullptr;
  const StatusCode st = zrv2_SaveDataFile(id, key, 1, 0, path.c_str(), 0, -1);
  if (st != ST_OK && FileStatus(st) && ScratchFailing()) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ZF_CHECK(f != nullptr);
  Bytes file(size_t(std::max(n, 0)) + 8);
  file.resize(std::fread(file.data(), 1, file.size(), f));
  std::fclose(f);
  if (seen.st1 == ST_OK) {
    Bytes want = seen.seg1;
    if (want.size() < before.size()) want.insert(want.end(), before.begin() + want.size(), before.end());
    ZF_CHECK(st == ST_OK && file == want);
  } else {
    ZF_CHECK(st == ST_BAD_SILO && file == before);
  }
  return nullptr;
}

// One edit of segment 1, checked against what the container read before it.
const char* Edit(SiloId id, int32_t key, int which, const Seen& before) {
  const int32_t n = int32_t(before.seg1.size());
  static const uint8_t kAdded[] = "0123456789";
  Bytes expected = before.seg1;
  StatusCode st = 0;
  switch (which) {
    case 1:
      st = zrv2_WriteData(id, key, 1, kAdded, 0, 10, n);
      expected.insert(expected.end(), kAdded, kAdded + 10);
      break;
    case 2:
      st = zrv2_DeleteData(id, key, 1, n / 3, n / 3 + 1);
      if (n > 0) expected.erase(expected.begin() + n / 3, expected.begin() + std::min(n, n / 3 + n / 3 + 1));
      break;
    default:
      st = zrv2_SetDataCprs(id, key, 1, BlockSizeOf(before, 1) < 0 ? 0 : 1);
      break;
  }
  Seen after;
  ZF_TRY(Examine(id, key, 0, &after));
  if (st != ST_OK) {
    // 122 for blocks that do not decode, 129 for a block size no content can use.
    ZF_CHECK(st == ST_BAD_SILO || st == ST_BAD_SIZE);
    ZF_CHECK(after.seg0 == before.seg0 && after.seg1 == before.seg1 && after.st1 == before.st1);
    return nullptr;
  }
  ZF_CHECK(after.seg0 == before.seg0);
  if (before.st1 == ST_OK) {
    ZF_CHECK(after.st1 == ST_OK);
    ZF_CHECK(after.seg1 == expected);
  }
  return nullptr;
}
}  // namespace

const char* Image(const uint8_t* data, size_t size) {
  Begin();
  Reader in(data, size);
  const uint8_t c = in.U8();
  const int16_t mode = int16_t(c & 3);  // 3 is no mode
  const int keyChoice = (c >> 2) & 3;   // 0 none, 2 a wrong one, else the image's
  static const size_t kExtra[] = {0, 1, 7, 64};
  const size_t extra = kExtra[(c >> 4) & 3];
  const int edit = c >> 6;
  const Bytes bytes = in.Rest();

  Owned own;
  const int32_t count = zrv2_SiloCount();
  const int64_t live = plat::seam::LiveBlocks();
  MemVar block = own.Keep(BlockOf(bytes, extra));
  ZF_CHECK(block != 0);
  const Bytes handed = BytesOf(block);
  const int32_t imageKey = ImageKey(block);
  const int32_t key = keyChoice == 0 ? 0 : keyChoice == 2 ? imageKey + 1 : imageKey;

  SiloId id = -3;
  const StatusCode st = zrv2_HSLOToSilo(block, key, mode, &id);
  if (st != ST_OK) {
    ZF_CHECK(id == 0 && zrv2_SiloCount() == count);
    if (st == ST_ACCESS_DENIED) {
      ZF_CHECK(imageKey != 0 && key != imageKey);
      own.blocks.clear();  // the container had taken it over, and its release freed it
      ZF_CHECK(plat::seam::LiveBlocks() == live);
      return nullptr;
    }
    ZF_CHECK(st == ST_BAD_SILO);
    ZF_CHECK(BytesOf(block) == handed);
    return nullptr;
  }
  own.blocks.clear();  // the container's now
  own.Keep(id);
  ZF_CHECK(mode != 3 && id > 0 && zrv2_SiloCount() == count + 1);
  ZF_CHECK(imageKey == 0 || key == imageKey);

  Seen seen;
  ZF_TRY(Examine(id, key, mode, &seen));
  if (mode == 0) {
    ZF_TRY(Settle(id, key, &seen));
    ZF_TRY(RoundTrips(id, key, seen));
    if (edit && SegCountOf(seen) == 2 && !seen.vast) {
      ZF_TRY(Edit(id, key, edit, seen));
      Seen edited;
      ZF_TRY(Examine(id, key, 0, &edited));
      ZF_TRY(Settle(id, key, &edited));
      ZF_TRY(RoundTrips(id, key, edited));
    }
  } else {
    // A partial container holds no segment 1 bytes to save or hand out.
    ZF_CHECK(zrv2_SaveSiloFile(id, key, Scratch::File("partial.slo").c_str()) == ST_SEG_NOT_LOADED);
    MemVar image = 0;
    ZF_CHECK(zrv2_SiloToHSLO(id, key, &image) == ST_SEG_NOT_LOADED);
  }
  own.Release(id);
  ZF_CHECK(zrv2_SiloCount() == count);
  ZF_CHECK(plat::seam::LiveBlocks() == live);
  plat::seam::TakeMessages();
  return nullptr;
}
}  // namespace zrfuzz

ZRFUZZ_TARGET(zrfuzz::Image)
