/* zarvo2: memory blocks for a host language without pointers.
 *
 * Blocks the library allocates are fixed: they never move while they exist.
 * A block returned by any export belongs to the caller, who frees it with
 * tauFreeMemVar. Addresses are pointer-sized (32-bit in the win32 DLL). */
#ifndef ZARVO2_MEMBLOCKS_H
#define ZARVO2_MEMBLOCKS_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* Allocates a block of size bytes.
 * Arguments: size: its length in bytes; plain: 0 for a zero-filled block,
 * other values for undefined content.
 * Returns: the handle; 0 on failure (also for a negative size). */
MemVar ZRV2_API tauAllocMemVar(int32_t size, int16_t plain);

/* Frees a block; handle 0 does nothing. The win32 DLL keeps the last few
 * large blocks (256 KiB and more) it frees for the next allocation of the
 * same size, which then gets memory that is already mapped; such a kept
 * block is no block to the exports (tauIsValidMemVar ZRV2_FALSE (0),
 * tauMemVarSize 0) until it is handed out again, possibly under the same
 * handle, as any freed address may be. A block the library returned may
 * also be freed with the system's GlobalFree.
 * Returns: 0. */
int32_t ZRV2_API tauFreeMemVar(MemVar handle);

/* Tests whether all length bytes at address are writable.
 * Returns: ZRV2_TRUE (-1) when they are, else ZRV2_FALSE (0). A length of 0
 * gives ZRV2_TRUE (-1) whatever the address (no byte to test); a negative one
 * ZRV2_FALSE (0). */
int16_t ZRV2_API tauIsValidBuffer(void* address, int32_t length);

/* Tests whether the block can be locked (the lock is kept).
 * Returns: ZRV2_TRUE (-1) when it can, else ZRV2_FALSE (0). */
int16_t ZRV2_API tauIsValidMemVar(MemVar handle);

/* Locks the block (the lock is kept).
 * Returns: its address; 0 on failure. */
void* ZRV2_API tauMemVarPtr(MemVar handle);

/* Reports the block's size.
 * Returns: the size in bytes; 0 for an invalid handle. */
int32_t ZRV2_API tauMemVarSize(MemVar handle);

/* Copies count bytes from source + sourceOffset to destination +
 * destinationOffset (the addresses are not tested; a count of 0 or less
 * copies nothing).
 * Returns: destination + destinationOffset. */
void* ZRV2_API tauMemCopy(void* destination, int32_t destinationOffset, const void* source,
                          int32_t sourceOffset, int32_t count);

/* Copies count bytes (0 or less: nothing).
 * Returns: destination. */
void* ZRV2_API tauCopyVar(void* destination, const void* source, int32_t count);

/* Compares length bytes (unsigned).
 * Returns: 0 when equal or length <= 0, negative when A's first differing
 * byte is the smaller, positive otherwise. */
int16_t ZRV2_API tauCompareMemVars(const void* a, const void* b, int16_t length);

/* Hands back its argument: a host that passes a variable by reference gets
 * the variable's address.
 * Returns: value. */
uintptr_t ZRV2_API tauVarPtr(uintptr_t value);

/* Takes the counted string (BSTR) out of the host's string variable: sets
 * the variable to 0.
 * Arguments: stringVariable: the host's string variable.
 * Returns: the start of the string's block (4 bytes before its first
 * character, where its length stands), which the caller now owns and may
 * hand on as a MemVar; 0 for a variable holding 0.
 * Notes: on win32 the address is the handle; natively the block is
 * registered and a handle returned, and freeing it only forgets it, since
 * the string's allocator is the host's. */
uintptr_t ZRV2_API tauBStrHandle(uintptr_t* stringVariable);

/* Performs no conversion.
 * Returns: 0. */
int32_t ZRV2_API tauMemVarToBstr(int32_t unused1, int32_t unused2);

/* Measures nothing.
 * Returns: the constant 1048576. */
int32_t ZRV2_API tauMemFreeSpace(void);

ZRV2_EXTERN_C_END

#endif
