// Global memory blocks for records that carry 32-bit addresses (the mixer's requests), and
// copies between such a block and the program's own variables.
#pragma once

#include <cstdint>

#include "platform/Win32.h"

namespace platform {

using DWORD = std::uint32_t;
using HGLOBAL = DWORD;  // blocks never move: the handle is also the block's address

constexpr UINT GMEM_FIXED = 0x0;
constexpr UINT GMEM_ZEROINIT = 0x40;

// A block of `bytes` bytes (at least one), zero-filled with GMEM_ZEROINIT; 0 when it cannot
// be had. Its address lies in a 32-bit space of its own, so it fits any record's address field.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// The address of the block's first byte; 0 when `block` names no live block.
DWORD GlobalLock(HGLOBAL block);
// 0 when freed; `block` itself when it named no live block.
HGLOBAL GlobalFree(HGLOBAL block);

// Copies `bytes` bytes between the program's memory and a block's address. A range that is not
// wholly inside one live block copies nothing.
void RtlMoveMemory(void* destination, DWORD sourceAddress, DWORD bytes);
void RtlMoveMemory(DWORD destinationAddress, const void* source, DWORD bytes);

}  // namespace platform
