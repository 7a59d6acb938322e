// Container files: any file given to zrv2_LoadSiloFile in modes 0, 1 and 2
// (and in modes that do not exist). Property: the load answers 0, 122 or 127
// (127 exactly when the file is shorter than the mode reads); an empty file
// loads nothing; a refused load leaves the registry and the blocks as they
// were. A mode-0 load agrees with adopting the same bytes as a block (which
// must also be of version 1): both succeed or neither does, and they read the
// same. A file that loads whole loads in part too, with the same prefix and
// segment 0; damage beyond the sizes never stops a partial load. Nothing
// leaks.
#include <algorithm>

#include "container/prefix.h"
#include "fuzz/examine.h"
#include "fuzz/fuzz_targets.h"

namespace zrfuzz {
namespace {
struct Load {
  StatusCode status = -1;
  Seen seen;
};

const char* LoadIn(const std::string& path, int16_t mode, int32_t key, size_t fileSize, Load* out) {
  const int32_t count = zrv2_SiloCount();
  const int64_t live = plat::seam::LiveBlocks();
  SiloId id = -3;
  out->status = zrv2_LoadSiloFile(&id, 12345, path.c_str(), mode);
  if (out->status != ST_OK || id == 0) {
    ZF_CHECK(out->status == ST_OK || out->status == ST_BAD_SILO || out->status == ST_FILE_READ);
    ZF_CHECK(id == 0 && zrv2_SiloCount() == count && plat::seam::LiveBlocks() == live);
    // Nothing loaded without a failure only for an empty file.
    ZF_CHECK(out->status != ST_OK || fileSize == 0);
    return nullptr;
  }
  ZF_CHECK(mode >= 0 && mode <= 2 && fileSize >= 68);
  Owned own;
  own.Keep(id);
  ZF_TRY(Examine(id, key, mode, &out->seen));
  own.Release(id);
  ZF_CHECK(zrv2_SiloCount() == count && plat::seam::LiveBlocks() == live);
  return nullptr;
}
}  // namespace

const char* SiloFile(const uint8_t* data, size_t size) {
  Begin();
  Reader in(data, size);
  const uint8_t c = in.U8();
  const Bytes bytes = in.Rest();
  const std::string path = Scratch::File("load.slo");
  if (!WriteBytes(path, bytes)) return nullptr;  // a full scratch space: nothing to load

  // The key the file's prefix holds, to read its container with, and where
  // its magic stands.
  int32_t key = 0;
  uint8_t pfx[68] = {};
  uint32_t magicAt = 0;
  MemVar probe = BlockOf(bytes);
  const bool hasPrefix = zr::LockImage(probe, &magicAt) && zr::ReadImagePrefix(probe, pfx) == ST_OK;
  tauFreeMemVar(probe);
  if (hasPrefix) key = zr::Rd32s(pfx + 20);

  Load whole, seg0, prefixOnly, other;
  ZF_TRY(LoadIn(path, 0, key, bytes.size(), &whole));
  ZF_TRY(LoadIn(path, 1, key, bytes.size(), &seg0));
  ZF_TRY(LoadIn(path, 2, key, bytes.size(), &prefixOnly));
  const int16_t strange = int16_t(c & 1 ? 3 + (c >> 1) : -1 - (c >> 1));
  ZF_TRY(LoadIn(path, strange, key, bytes.size(), &other));
  ZF_CHECK(other.status == ST_BAD_SILO || (bytes.empty() && other.status == ST_OK));
  if (bytes.empty()) return nullptr;

  // The partial modes read the prefix, then its descriptors, then in mode 1
  // segment 0's stored bytes, each read from the file's start. Neither the
  // version nor anything but those sizes is asked: damage to segment 0's
  // content or to segment 1 never stops them.
  const int64_t n = int64_t(bytes.size());
  const int64_t segs = int16_t(pfx[6] | pfx[7] << 8);
  const bool sound = hasPrefix && magicAt == 0 && n >= 68 && segs <= 2;
  if (n < 68) {
    ZF_CHECK(prefixOnly.status == ST_FILE_READ && seg0.status == ST_FILE_READ);
  } else if (!sound) {
    ZF_CHECK(prefixOnly.status == ST_BAD_SILO && seg0.status == ST_BAD_SILO);
  } else {
    const int64_t descs = 68 + 16 * std::max<int64_t>(segs, 0);
    const int64_t stored0 = segs >= 1 ? zr::GetDesc(pfx, 0).StoredSize : 0;
    if (descs > n) {
      ZF_CHECK(prefixOnly.status == ST_FILE_READ && seg0.status == ST_FILE_READ);
    } else {
      ZF_CHECK(prefixOnly.status == ST_OK);
      if (stored0 < 0)
        ZF_CHECK(seg0.status == ST_BAD_SILO);
      else if (descs + stored0 > n)
        ZF_CHECK(seg0.status == ST_FILE_READ);
      else
        ZF_CHECK(seg0.status == ST_OK);
    }
  }

  // The same bytes as a block, with the key of their prefix.
  MemVar block = BlockOf(bytes);
  ZF_CHECK(block != 0);
  SiloId id = 0;
  const StatusCode adopted = zrv2_HSLOToSilo(block, key, 0, &id);
  Seen seen;
  const char* why = nullptr;
  if (adopted == ST_OK) {
    why = Examine(id, key, 0, &seen);
    zrv2_ReleaseSilo(id);
  } else {
    tauFreeMemVar(block);
  }
  ZF_TRY(why);
  if (bytes.size() >= 68) {
    // A handed-in block must be of version 1; a file's version is not asked.
    if (hasPrefix && zr::Rd16(pfx + 4) != 1)
      ZF_CHECK(adopted == ST_BAD_SILO);
    else
      ZF_CHECK(whole.status == adopted);
  } else {
    ZF_CHECK(whole.status == ST_FILE_READ && adopted == ST_BAD_SILO);
  }
  if (whole.status == ST_OK && adopted == ST_OK) ZF_CHECK(whole.seen == seen);
  if (whole.status == ST_OK) {
    // A file that loads whole loads in part (from its start), unless it
    // ends within the descriptors the partial modes read.
    if (magicAt == 0) ZF_CHECK(seg0.status == ST_OK || seg0.status == ST_FILE_READ);
    if (prefixOnly.status == ST_OK) ZF_CHECK(prefixOnly.seen.prefix == whole.seen.prefix);
    if (seg0.status == ST_OK) ZF_CHECK(seg0.seen.prefix == whole.seen.prefix && seg0.seen.seg0 == whole.seen.seg0);
  }
  plat::seam::TakeMessages();
  return nullptr;
}
}  // namespace zrfuzz

ZRFUZZ_TARGET(zrfuzz::SiloFile)
