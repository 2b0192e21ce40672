// Files of resources/ compiled into the binary (table generated at build time).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// The bytes of the embedded file `fileName` ("skin.png"); empty when there is none.
std::span<const std::uint8_t> EmbeddedResource(std::string_view fileName);

}  // namespace platform
