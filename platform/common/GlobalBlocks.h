// Inside the platform: global block addresses resolved to bytes for the calls whose records
// carry them, and the fresh start a test's desktop needs.
#pragma once

#include <cstdint>

#include "platform/Memory.h"

namespace platform::common {

// The bytes at `address`, when `bytes` bytes from there lie wholly inside one live block;
// null otherwise.
std::uint8_t* Resolve(DWORD address, DWORD bytes);
void ForgetGlobalBlocks();
void ForgetMixers();  // closes every open mixer

}  // namespace platform::common
