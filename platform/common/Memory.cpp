// Global blocks: bytes from the C++ allocator, named by addresses in a 32-bit space of their
// own so that records with 32-bit address fields can carry them. A made-up or stale address
// resolves to nothing instead of to memory.
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "platform/Memory.h"
#include "platform/common/Backend.h"
#include "platform/common/GlobalBlocks.h"

namespace platform {

namespace {

struct Block {
  std::unique_ptr<std::uint8_t[]> bytes;
  DWORD size = 0;
};

// Addresses start above zero and leave a gap after every block, so that neither 0 nor the
// end of one block is ever the start of another.
constexpr std::uint64_t kFirstAddress = 0x10000;
constexpr std::uint64_t kEndAddress = 0x80000000;
constexpr std::uint64_t kGap = 16;

std::map<DWORD, Block>& Blocks() {
  static std::map<DWORD, Block> blocks;
  return blocks;
}

std::uint64_t Aligned(std::uint64_t address) {
  return (address + kGap - 1) / kGap * kGap;
}

// The lowest free address with room for `bytes`; 0 when the space is full.
DWORD FindRoom(DWORD bytes) {
  std::uint64_t candidate = kFirstAddress;
  for (const auto& [address, block] : Blocks()) {
    if (candidate + bytes + kGap <= address) break;
    candidate = Aligned(std::uint64_t{address} + block.size + kGap);
  }
  return candidate + bytes <= kEndAddress ? static_cast<DWORD>(candidate) : 0;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  const DWORD size = bytes == 0 ? 1 : bytes;
  if (!backend::MayAllocate(size)) return 0;
  const DWORD address = FindRoom(size);
  if (address == 0) return 0;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[size]);
  if (!memory) return 0;
  if (flags & GMEM_ZEROINIT) std::memset(memory.get(), 0, size);
  Blocks()[address] = {std::move(memory), size};
  return address;
}

DWORD GlobalLock(HGLOBAL block) {
  return Blocks().count(block) != 0 ? block : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  return Blocks().erase(block) != 0 ? 0 : block;
}

void RtlMoveMemory(void* destination, DWORD sourceAddress, DWORD bytes) {
  const std::uint8_t* source = common::Resolve(sourceAddress, bytes);
  if (destination != nullptr && source != nullptr) std::memmove(destination, source, bytes);
}

void RtlMoveMemory(DWORD destinationAddress, const void* source, DWORD bytes) {
  std::uint8_t* destination = common::Resolve(destinationAddress, bytes);
  if (destination != nullptr && source != nullptr) std::memmove(destination, source, bytes);
}

namespace common {

std::uint8_t* Resolve(DWORD address, DWORD bytes) {
  auto& blocks = Blocks();
  auto it = blocks.upper_bound(address);
  if (it == blocks.begin()) return nullptr;
  --it;
  const std::uint64_t offset = std::uint64_t{address} - it->first;
  if (offset + bytes > it->second.size) return nullptr;
  return it->second.bytes.get() + offset;
}

void ForgetGlobalBlocks() {
  Blocks().clear();
}

}  // namespace common

namespace backend {
std::size_t LiveGlobalBlocks() {
  return Blocks().size();
}
}  // namespace backend

}  // namespace platform
