#include "platform/Picture.h"

#include <array>
#include <cstring>

#include "platform/common/Resources.h"

namespace platform {

namespace {
const std::string kNoName;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
}  // namespace

bool PngSize(std::span<const std::uint8_t> png, int& width, int& height) {
  static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P',  'N',  'G',
                                                          '\r', '\n', 0x1A, '\n'};
  // signature, then the IHDR chunk: length, "IHDR", width, height
  if (png.size() < 24 || std::memcmp(png.data(), kSignature.data(), kSignature.size()) != 0 ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return false;
  const std::uint32_t w = BigEndian32(png.data() + 16);
  const std::uint32_t h = BigEndian32(png.data() + 20);
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

const std::string& StdPicture::Name() const {
  return data_ ? data_->name : kNoName;
}

std::span<const std::uint8_t> StdPicture::Bytes() const {
  return data_ ? data_->bytes : std::span<const std::uint8_t>{};
}

StdPicture StdPicture::FromPng(std::string name, std::span<const std::uint8_t> png) {
  StdPicture picture;
  int width = 0;
  int height = 0;
  if (!PngSize(png, width, height)) return picture;
  picture.data_ = std::make_shared<const Data>(Data{std::move(name), png, width, height});
  return picture;
}

StdPicture LoadResPicture(const std::string& name) {
  return StdPicture::FromPng(name, EmbeddedResource(name + ".png"));
}

}  // namespace platform
