/* zarvo2: segmented containers (Silo).
 *
 * A container is a named, time-stamped record of one or two segments of bytes,
 * held in memory under a SiloId, optionally guarded by an access key. Every
 * export that takes a SiloId first finds the container (ST_BAD_SILO (122) when
 * none has that id), then checks the access key (ST_ACCESS_DENIED (132) when
 * refused; after three refused keys every keyed call is refused until the
 * container is released) and, where noted, the segment number (ST_BAD_SEG (134)
 * when negative or not below the segment count, ST_SEG_NOT_LOADED (133) when
 * the container was loaded in a mode that does not hold it). The first failing
 * step decides the status and nothing after it runs; out parameters are then
 * left as they were.
 *
 * SiloId 0 names no container: the exports that need one answer
 * ST_BAD_SILO (122) and touch nothing, except zrv2_ReleaseSilo (0, does
 * nothing), zrv2_SaveSiloFile and zrv2_SaveDataFile (each leaves an empty
 * file).
 *
 * Load modes: 0 SILO_LOAD_WHOLE, 1 SILO_LOAD_SEG0 (prefix and segment 0),
 * 2 SILO_LOAD_PREFIX (prefix only); the comments below give them by number.
 * Containers loaded in mode 1 or 2 hold no segment 1 bytes; exports that
 * would address them answer ST_SEG_NOT_LOADED (133).
 *
 * Segment numbers are 0 and 1. Offsets, lengths and sizes are signed 32-bit
 * byte counts; host memory ranges are an address plus a signed 32-bit offset.
 */
#ifndef ZARVO2_CONTAINERS_H
#define ZARVO2_CONTAINERS_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* Load modes of zrv2_HSLOToSilo and zrv2_LoadSiloFile: how much of an image
 * a container holds. */
enum {
  SILO_LOAD_WHOLE = 0,  /* the whole container */
  SILO_LOAD_SEG0 = 1,   /* the prefix and segment 0 */
  SILO_LOAD_PREFIX = 2  /* the prefix only */
};

/* ---- layouts the host receives ----------------------------------------- */

/* The 68-byte prefix (zrv2_GetSiloPfx, zrv2_GetHSLOPfx), all numbers
 * little-endian. zrv2_VBGetPfxInfo copies its first 36 bytes (the info).
 *
 *   offset  width  field
 *        0      4  Magic: the characters "SILO"
 *        4      2  Version: 1
 *        6      2  SegCount (signed): segments in use, 1 or 2
 *        8      2  RandomA: first random word
 *       10      2  RandomB: second random word
 *       12      8  Name: upper case, padded with spaces, no zero
 *       20      4  AccessKey: 0 for an open container
 *       24      4  Reserved: zero at creation, not interpreted
 *       28      1  StampMonth (UTC, 1..12)
 *       29      1  StampDay
 *       30      2  StampYear (four digits)
 *       32      1  StampHour
 *       33      1  StampMinute
 *       34      1  StampSecond
 *       35      1  zero
 *       36     16  descriptor of segment 0
 *       52     16  descriptor of segment 1
 *
 * A segment descriptor (zrv2_VBGetSegInfo), 16 bytes:
 *
 *   offset  width  field
 *        0      4  DataOffset: where the segment's stored bytes begin in the
 *                  image (0 when StoredSize is 0)
 *        4      4  StoredSize: bytes the segment occupies in the image
 *        8      4  ContentSize: the content's length as the host sees it
 *       12      2  SegTag: the host's value, never interpreted
 *       14      2  BlockSize (signed): block length; negative while segment
 *                  1 is stored compressed
 */
enum {
  ZRV2_PFX_MAGIC = 0,
  ZRV2_PFX_VERSION = 4,
  ZRV2_PFX_SEG_COUNT = 6,
  ZRV2_PFX_RANDOM_A = 8,
  ZRV2_PFX_RANDOM_B = 10,
  ZRV2_PFX_NAME = 12,
  ZRV2_PFX_ACCESS_KEY = 20,
  ZRV2_PFX_RESERVED = 24,
  ZRV2_PFX_STAMP_MONTH = 28,
  ZRV2_PFX_STAMP_DAY = 29,
  ZRV2_PFX_STAMP_YEAR = 30,
  ZRV2_PFX_STAMP_HOUR = 32,
  ZRV2_PFX_STAMP_MINUTE = 33,
  ZRV2_PFX_STAMP_SECOND = 34,
  ZRV2_PFX_STAMP_ZERO = 35,
  ZRV2_PFX_DESCRIPTORS = 36,
  ZRV2_PFX_INFO_SIZE = 36,
  ZRV2_PFX_SIZE = 68,
  ZRV2_PFX_NAME_SIZE = 8,

  ZRV2_DESC_DATA_OFFSET = 0,
  ZRV2_DESC_STORED_SIZE = 4,
  ZRV2_DESC_CONTENT_SIZE = 8,
  ZRV2_DESC_SEG_TAG = 12,
  ZRV2_DESC_BLOCK_SIZE = 14,
  ZRV2_DESC_SIZE = 16
};


/* ---- registry ---------------------------------------------------------- */

/* Counts the live containers.
 * Returns: the number of live containers (0..99). */
int32_t ZRV2_API zrv2_SiloCount(void);

/* Releases a container and its image; no access key is asked, and a locked
 * container is released too.
 * Returns: ST_OK (0); ST_OK (0) for id 0 (nothing done); ST_BAD_SILO (122)
 * when no live container has id. */
StatusCode ZRV2_API zrv2_ReleaseSilo(SiloId id);

/* ---- creation and prefix ----------------------------------------------- */

/* Creates a container.
 * Arguments: name: its name, at most 8 characters after leading, trailing and
 * repeated inner spaces are removed; stored in upper case. accessKey: 0 for an
 * open container. creationValue: kept, not interpreted. segCount: 1 or 2.
 * outId: receives the new id on success.
 * Returns: ST_OK (0); ST_BAD_NAME (123) bad name; ST_BAD_SEG (134) segment
 * count other than 1 or 2; ST_NO_MEMORY (124) out of memory;
 * ST_REGISTRY_FULL (-999) all 99 slots taken (then *outId is not written). On
 * any other failure *outId is 0 and no slot stays taken. */
StatusCode ZRV2_API zrv2_CreateSilo(const char* name, int32_t accessKey, int32_t creationValue,
                                    int16_t segCount, SiloId* outId);

/* Copies the container's 68-byte plain prefix into out68.
 * Returns: ST_OK (0), ST_BAD_SILO (122), ST_ACCESS_DENIED (132). */
StatusCode ZRV2_API zrv2_GetSiloPfx(SiloId id, int32_t accessKey, void* out68);

/* Copies the first 36 bytes of the plain prefix (all but the segment
 * descriptors) into out36.
 * Returns: ST_OK (0), ST_BAD_SILO (122), ST_ACCESS_DENIED (132). */
StatusCode ZRV2_API zrv2_VBGetPfxInfo(SiloId id, int32_t accessKey, void* out36);

/* Copies segment seg's 16-byte descriptor (DataOffset, StoredSize, ContentSize,
 * SegTag, BlockSize) into out16; segment 1 of a one-segment container reads as
 * all zero. No segment check: a container loaded in mode 1 or 2 reports both
 * descriptors.
 * Returns: ST_OK (0), ST_BAD_SILO (122), ST_ACCESS_DENIED (132);
 * ST_BAD_SEG (134) for a segment number other than 0 or 1. */
StatusCode ZRV2_API zrv2_VBGetSegInfo(SiloId id, int32_t accessKey, int16_t seg, void* out16);

/* Sets segment seg's tag; sets its block size too while the segment is empty (a
 * negative block size puts an empty segment 1 in compressed mode).
 * Returns: ST_OK (0), ST_BAD_SILO (122), ST_ACCESS_DENIED (132);
 * ST_BAD_SEG (134) for a segment number other than 0 or 1. */
StatusCode ZRV2_API zrv2_SetSegParms(SiloId id, int32_t accessKey, int16_t seg, int16_t tag,
                                     int16_t blockSize);

/* Writes the time stamp (UTC) as "MM/DD/YYYY hh:mm:ssL" and a zero byte: 21
 * bytes into out21.
 * Returns: ST_OK (0), ST_BAD_SILO (122), ST_ACCESS_DENIED (132). */
StatusCode ZRV2_API zrv2_PfxStampString(SiloId id, int32_t accessKey, char* out21);

/* Brings the image's prefix and trailer up to date and reports the address of
 * the live image (the container's own block: do not free it; valid until the
 * container's next change) and its ImageSize. An out pointer of 0 is skipped.
 * On a refusal both are left as they were.
 * Returns: ST_OK (0), ST_BAD_SILO (122), ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133) for a container loaded in mode 1 or 2. */
StatusCode ZRV2_API zrv2_SiloPtrAndSize(SiloId id, int32_t accessKey, uintptr_t* outAddress,
                                        int32_t* outSize);

/* Decodes the prefix of a serialized image that belongs to no live container
 * into out68, with its AccessKey field set to 0. unused is ignored.
 * Returns: ST_OK (0) (also for image 0, then nothing is written);
 * ST_BAD_SILO (122) when the block cannot be locked, carries no "SILO" magic at
 * offset 0 or 4, or is shorter than 68 bytes. */
StatusCode ZRV2_API zrv2_GetHSLOPfx(MemVar image, int32_t unused, void* out68);

/* ---- images and container files ---------------------------------------- */

/* Brings the image up to date (prefix, data offsets, trailer) and writes its
 * handle to *outImage. The block stays the container's: do not free it; it is
 * void after the container's next change. Hand a copy to zrv2_HSLOToSilo to
 * make a second container.
 * Returns: ST_OK (0); ST_BAD_SILO (122) (no such container, or id 0);
 * ST_ACCESS_DENIED (132); ST_SEG_NOT_LOADED (133) for a container loaded in
 * mode 1 or 2, which holds no segment 1 bytes. */
StatusCode ZRV2_API zrv2_SiloToHSLO(SiloId id, int32_t accessKey, MemVar* outImage);

/* Adopts a serialized image block as a new container loaded in mode 0 (whole),
 * 1 (prefix and segment 0) or 2 (prefix only). The image may stand 4 bytes into
 * the block, after a count (a host string's block). It must carry the magic,
 * Version 1 and a SegCount of at most 2, and hold from its magic the prefix and
 * the stored bytes of the segments the mode holds (no stored size negative);
 * the trailer may be missing (a mode-0 image without room for it is then copied
 * into a block that has it). Nothing else is asked at load: damage inside a
 * segment (its descriptor, its block table, its blocks) is met only by the
 * calls that touch that segment, which answer ST_BAD_SILO (122), so the prefix
 * and an intact segment stay readable, and a save or hand-out gives back the
 * bytes that came in. A SegCount of 0 or below gives a container without
 * segments (every segment call answers ST_BAD_SEG (134)). Once the block
 * validates it belongs to the container, also when the access key (checked
 * against the image's own) is then refused: ST_ACCESS_DENIED (132) frees it. On
 * ST_BAD_SILO (122) or ST_NO_MEMORY (124) it stays the caller's.
 * Returns: ST_OK (0); ST_BAD_SILO (122) (not an image, Version not 1, SegCount
 * above 2, too short for the mode, a mode other than 0..2, or the image of a
 * live container itself); ST_NO_MEMORY (124); ST_ACCESS_DENIED (132);
 * ST_REGISTRY_FULL (-999). *outId is 0 on failure (not written on
 * ST_NO_MEMORY (124)/ST_REGISTRY_FULL (-999) from slot allocation). */
StatusCode ZRV2_API zrv2_HSLOToSilo(MemVar image, int32_t accessKey, int16_t mode, SiloId* outId);

/* Loads a container file in mode 0, 1 or 2 (see zrv2_HSLOToSilo); the file
 * passes the same checks as an adopted block, except that its Version is not
 * compared. Mode 1 reads the first 68 + 16 x SegCount + segment 0's stored size
 * bytes, mode 2 the first 68 + 16 x SegCount. A missing or empty file loads
 * nothing: 0 with *outId 0. unused is ignored; the access key is asked by every
 * later call.
 * Returns: ST_OK (0); ST_BAD_SILO (122) (not a container, SegCount above 2, in
 * mode 0 shorter than its stored sizes, or a mode other than 0..2);
 * ST_NO_MEMORY (124); ST_FILE_OPEN (126); ST_FILE_READ (127) (shorter than the
 * mode reads, or a file of 2 GB or more, which no container is);
 * ST_REGISTRY_FULL (-999). *outId is 0 on failure (not written on
 * ST_NO_MEMORY (124)/ST_REGISTRY_FULL (-999) from slot allocation). */
StatusCode ZRV2_API zrv2_LoadSiloFile(SiloId* outId, int32_t unused, const char* path, int16_t mode);

/* Saves the container's ImageSize bytes to path; with id 0 the file is left
 * empty. Every path that creating the file afresh accepts is saved, and every
 * one it refuses gives ST_FILE_OPEN (126): a read-only file (on every build,
 * whoever the caller is), a folder, a file another handle holds, a missing
 * folder. A regular file is replaced only by a complete new one: the bytes go
 * to a temporary in the same folder (".zv2~" and 8 hex digits derived from the
 * file's name, so a temporary left by a killed save is taken up by the next
 * save of that file), reach the disk (POSIX: fsync, rename, fsync of the
 * folder; win32: written through, MoveFileEx), and then take the old file's
 * place, keeping its permissions (POSIX mode bits and owner, win32 attributes).
 * A failed save leaves the previous file as it was and no temporary behind. A
 * symbolic link stays a link; the file it leads to is replaced. A target that
 * is not a regular file (NUL, /dev/null, a pipe) is written directly, and so is
 * a file whose folder takes no temporary (a path with no room left for the
 * temporary's name within 259 characters on win32, a folder the caller may not
 * add to).
 * Returns: ST_OK (0); ST_BAD_SILO (122); ST_NO_MEMORY (124); ST_FILE_OPEN (126)
 * (cannot be created or put in place); ST_FILE_READ (127) (the write or the
 * flush to the disk failed or was short); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133) for a container loaded in mode 1 or 2. */
StatusCode ZRV2_API zrv2_SaveSiloFile(SiloId id, int32_t accessKey, const char* path);

/* ---- segment content ---------------------------------------------------- */

/* Segment content. Segment 0 is a value that is always replaced and read whole
 * and stored plain; segment 1 holds the bulk content, readable by range and
 * editable at positions, stored plain (BlockSize > 0) or compressed block by
 * block (BlockSize < 0). A call that returns a status other than 0 leaves the
 * container as it was. Changes of content set the time stamp; reads, and
 * DeleteData and SetDataSize on a plain segment 1, do not. Growth of the image
 * replaces its block, so an image handle or address taken earlier is void after
 * any change. Content that an edit adds without writing it reads as zeros. The
 * frame's statuses: ST_BAD_SILO (122) (no such container, or id 0),
 * ST_ACCESS_DENIED (132) (key refused), ST_SEG_NOT_LOADED (133) (segment not
 * held in the container's load mode), ST_BAD_SEG (134) (bad segment number). */

/* Reads segment content to destination + destOffset. Segment 0 is read whole:
 * offset and length are ignored, and the destination must hold its whole
 * content (ContentSize, from zrv2_VBGetSegInfo). Any other number reads length
 * bytes of segment 1 from offset. A range reads whenever the stored bytes and
 * blocks it needs are intact, whatever damage lies elsewhere.
 * Returns: ST_OK (0); ST_BAD_SILO (122) (the read needs stored bytes, a table
 * entry or a block that is damaged, or a block that does not decode);
 * ST_NO_MEMORY (124) (compressed, and the codec's workspace is missing);
 * ST_BAD_RANGE (130) (a negative offset or length, or a range outside the
 * content); ST_BAD_BUFFER (131) (the destination is not writable over length
 * bytes, for segment 0 over its content size); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133); ST_BAD_SEG (134). */
StatusCode ZRV2_API zrv2_ReadData(SiloId id, int32_t accessKey, int16_t seg, int32_t offset,
                                  int32_t length, void* destination, int32_t destOffset);

/* Replaces a segment's whole content with size bytes at source. Segment 1 is
 * stored compressed when compress is not 0, plain otherwise, and stays in that
 * mode; segment 0 is always plain.
 * Returns: ST_OK (0); ST_SHRINK_FAILED (1) (emptying a segment, the block could
 * not be shrunk); ST_BAD_SILO (122); ST_NO_MEMORY (124); ST_BAD_SIZE (129) (a
 * negative size, or the segment's block size is 0 or -32768);
 * ST_BAD_BUFFER (131) (the source is not readable); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133) (also segment 0 of a container loaded in mode 1);
 * ST_BAD_SEG (134).
 * Notes: a compressed store of 1 MB or more codes its blocks on worker threads
 * of the library's own as well (at least 512 KB of content each, at most 8
 * with the calling thread, no more than the processors the process may run
 * on), which have done their work when the call returns; the stored bytes are
 * the same as one thread's, and a thread that cannot be started only costs
 * speed. In the DLL the workers stay parked for the next store and end after
 * 2 seconds without work, each holding a reference on the DLL meanwhile: a
 * FreeLibrary right after such a store unloads the DLL only once they have
 * gone.
 * Every call that stores a compressed segment 1 anew does the same. */
StatusCode ZRV2_API zrv2_ReplaceData(SiloId id, int32_t accessKey, const void* source, int32_t size,
                                     int16_t seg, int16_t compress);

/* Switches segment 1 (any segment number but 0) to compressed (on != 0) or
 * plain storage, storing its content anew. Segment 0, an empty plain segment 1
 * and a segment already in the mode asked for: 0, nothing changes.
 * Returns: ST_OK (0); ST_SHRINK_FAILED (1); ST_BAD_SILO (122);
 * ST_NO_MEMORY (124); ST_BAD_SIZE (129) (block size -32768);
 * ST_ACCESS_DENIED (132); ST_SEG_NOT_LOADED (133); ST_BAD_SEG (134). */
StatusCode ZRV2_API zrv2_SetDataCprs(SiloId id, int32_t accessKey, int16_t seg, int16_t on);
/* Same as zrv2_SetDataCprs.
 * Returns: as zrv2_SetDataCprs. */
StatusCode ZRV2_API zrv2_SetDataCprs2(SiloId id, int32_t accessKey, int16_t seg, int16_t on);

/* Writes length bytes from source + sourceOffset at position of segment 1 (any
 * number but 0), growing it to position + length when that is longer; a length
 * of 0 or less writes nothing but still sets the stamp. Segment 0 is replaced
 * whole by the length bytes (position ignored).
 * Returns: ST_OK (0); ST_SHRINK_FAILED (1) (segment 0 emptied, the block could
 * not be shrunk); ST_BAD_SILO (122); ST_NO_MEMORY (124); ST_BAD_SIZE (129)
 * (segment 0: a negative length; a block size of 0 or -32768);
 * ST_BAD_RANGE (130) (a negative position, or an end beyond 2^31 - 1);
 * ST_BAD_BUFFER (131) (the source is not readable); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133) (a container loaded in mode 1 or 2); ST_BAD_SEG (134)
 * (segment 1 of a one-segment container). */
StatusCode ZRV2_API zrv2_WriteData(SiloId id, int32_t accessKey, int16_t seg, const void* source,
                                   int32_t sourceOffset, int32_t length, int32_t position);

/* Inserts length bytes from source + sourceOffset at position of segment 1 (seg
 * must be 1), keeping its mode; a position beyond the end leaves a gap of
 * zeros. A negative sourceOffset or position: 0, nothing changes.
 * Returns: ST_OK (0); ST_SHRINK_FAILED (1); ST_BAD_SILO (122);
 * ST_NO_MEMORY (124); ST_BAD_SIZE (129) (block size 0 or -32768);
 * ST_BAD_RANGE (130) (a negative length, or a result beyond 2^31 - 1);
 * ST_BAD_BUFFER (131) (the source is not readable); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133) (a container loaded in mode 1 or 2); ST_BAD_SEG (134)
 * (seg other than 1, or a one-segment container). */
StatusCode ZRV2_API zrv2_InsertData(SiloId id, int32_t accessKey, const void* source,
                                    int32_t sourceOffset, int32_t length, int16_t seg, int32_t position);

/* Deletes up to length bytes of segment 1 at position (seg is ignored). A
 * length of 0 or less, or a position at or past the end: 0, nothing changes.
 * Deleting everything keeps the stored bytes and the mode.
 * Returns: ST_OK (0); ST_BAD_SILO (122); ST_NO_MEMORY (124); ST_BAD_RANGE (130)
 * (a negative position); ST_BAD_BUFFER (131) (compressed: no memory for the
 * work copy); ST_ACCESS_DENIED (132); ST_SEG_NOT_LOADED (133) (a container
 * loaded in mode 1 or 2); ST_BAD_SEG (134) (a one-segment container). */
StatusCode ZRV2_API zrv2_DeleteData(SiloId id, int32_t accessKey, int16_t seg, int32_t position,
                                    int32_t length);

/* Sets segment 1's content size, cutting it or adding zeros (segment 0: 0,
 * nothing happens). Size 0 keeps the stored bytes and the mode.
 * Returns: ST_OK (0); ST_BAD_SILO (122); ST_NO_MEMORY (124); ST_BAD_SIZE (129)
 * (a negative size, or a block size of 0 or -32768); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133); ST_BAD_SEG (134). */
StatusCode ZRV2_API zrv2_SetDataSize(SiloId id, int32_t accessKey, int16_t seg, int32_t size);

/* Hands segment 1's whole content out as a new block the caller owns (free it
 * with tauFreeMemVar), its size in *outSize (skipped when outSize is null).
 * Segment 0: 0, the out variables are not written. When the content cannot be
 * copied out (ST_BAD_SILO (122), ST_NO_MEMORY (124)) they receive 0; the
 * frame's refusals (ST_BAD_SILO (122), ST_ACCESS_DENIED (132),
 * ST_SEG_NOT_LOADED (133), ST_BAD_SEG (134)) and ST_BAD_BUFFER (131) leave them
 * as they were.
 * Returns: ST_OK (0); ST_BAD_SILO (122) (also a damaged block table);
 * ST_NO_MEMORY (124) (no memory, or compressed without the codec's workspace);
 * ST_BAD_BUFFER (131) (outBlock is null); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133); ST_BAD_SEG (134). */
StatusCode ZRV2_API zrv2_SiloToHDta(SiloId id, int32_t accessKey, int16_t seg, MemVar* outBlock,
                                    int32_t* outSize);

/* Copies segment 1's whole content (ContentSize bytes) to destination. Segment
 * 0: 0, nothing happens.
 * Returns: ST_OK (0); ST_BAD_SILO (122); ST_NO_MEMORY (124) (compressed,
 * without the codec's workspace); ST_BAD_BUFFER (131) (the destination is not
 * writable over ContentSize bytes); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133); ST_BAD_SEG (134). */
StatusCode ZRV2_API zrv2_SiloToPDta(SiloId id, int32_t accessKey, int16_t seg, void* destination);

/* ---- data files --------------------------------------------------------- */

/* Makes length bytes of a file from fileOffset (length < 0: to its end) the
 * whole content of segment 1, compressed when compress != 0; seg must be 1. A
 * count of 0 (fileOffset at the end, or length 0) changes nothing. A failure
 * before the store leaves segment 1 as it was.
 * Returns: ST_OK (0); ST_BAD_SILO (122); ST_NO_MEMORY (124) (also for a count
 * of 2 GB or more, which no content can hold); ST_FILE_OPEN (126);
 * ST_FILE_READ (127) (the file read came up short); ST_FILE_MISSING (128) (no
 * such file); ST_BAD_RANGE (130) (fileOffset negative or the range beyond the
 * file's end); ST_ACCESS_DENIED (132); ST_SEG_NOT_LOADED (133) for a container
 * loaded in mode 1 or 2; ST_BAD_SEG (134) (seg not 1, or a one-segment
 * container). */
StatusCode ZRV2_API zrv2_LoadDataFile(SiloId id, int32_t accessKey, const char* path, int16_t seg,
                                      int32_t fileOffset, int32_t length, int32_t unused,
                                      int16_t compress);

/* Writes segment 1's content (whatever seg names; at most maxLength bytes
 * unless it is -1, nothing for a maxLength below -1) into the file at
 * fileOffset. An existing file is written in place: its other bytes stay, and
 * it grows when the range reaches past its end; a missing one is created. With
 * id 0 the file is left empty.
 * Returns: ST_OK (0); ST_BAD_SILO (122) (the content needs damaged stored bytes
 * or blocks, or its size is negative: the file is not touched);
 * ST_NO_MEMORY (124) (compressed, without the codec's workspace);
 * ST_FILE_OPEN (126); ST_FILE_READ (127) (the write failed or was short: the
 * range may be partly written); ST_BAD_RANGE (130) (fileOffset negative);
 * ST_BAD_BUFFER (131) (no buffer for the content); ST_ACCESS_DENIED (132);
 * ST_SEG_NOT_LOADED (133) for a container loaded in mode 1 or 2;
 * ST_BAD_SEG (134). */
StatusCode ZRV2_API zrv2_SaveDataFile(SiloId id, int32_t accessKey, int16_t seg, int32_t unused,
                                      const char* path, int32_t fileOffset, int32_t maxLength);

/* Copies segment 1's content from offset (length < 1: to the end; cut at the
 * end) into a new block that the caller owns (free it with tauFreeMemVar).
 * Segment 0: 0, *outBlock not written. A null outBlock: the block is made, read
 * and freed again.
 * Returns: ST_OK (0); ST_BAD_SILO (122) (the range needs damaged stored bytes
 * or blocks, or the content size is negative; *outBlock is 0);
 * ST_NO_MEMORY (124) (no block could be made, also for an offset beyond the
 * content: *outBlock not written; or compressed without the codec's workspace:
 * *outBlock is 0); ST_BAD_RANGE (130) (offset negative);
 * ST_ACCESS_DENIED (132); ST_SEG_NOT_LOADED (133); ST_BAD_SEG (134). */
StatusCode ZRV2_API zrv2_ReadDataHandle(SiloId id, int32_t accessKey, int16_t seg, int32_t offset,
                                        int32_t length, MemVar* outBlock);

/* Moves nothing.
 * Returns: ST_OK (0) for segment 0; ST_NO_MEMORY (124) for any other segment;
 * before that the frame's refusals ST_BAD_SILO (122), ST_ACCESS_DENIED (132),
 * ST_SEG_NOT_LOADED (133), ST_BAD_SEG (134). */
StatusCode ZRV2_API zrv2_ReadSegBStr(SiloId id, int32_t accessKey, int16_t seg, int32_t unused1,
                                     int32_t unused2, int32_t unused3);

ZRV2_EXTERN_C_END

#endif
