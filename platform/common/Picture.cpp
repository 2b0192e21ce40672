/*
 * Wraps PNG bytes as pictures that share their data when copied. LoadResPicture and LoadResIcon
 * fetch embedded files and pass them to FromPng, which checks the headers with PngSize and gives
 * an empty picture when the main image is bad. Handle issues a number on first request, and
 * PictureOf turns it back into a picture. The bytes are held as spans, so their source must
 * outlive the picture.
 */
#include "platform/Picture.h"

#include <array>
#include <cstring>
#include <map>

#include "platform/common/Backend.h"
#include "platform/common/Handles.h"
#include "platform/common/Resources.h"

namespace platform {

namespace {
// Empty pictures return references to these, so they must outlive every call.
const std::string kNoName;
const std::vector<std::span<const std::uint8_t>> kNoSizes;

// Pictures that were given handles; each keeps its picture for as long as the handle lives.
struct PictureHandles {
  // Keyed by the address of the shared data, so copies of a picture get one handle. The entry in
  // byHandle keeps that data alive, so the address cannot pass to another picture while the key
  // stands.
  std::map<const void*, std::int32_t> byPicture;
  std::map<std::int32_t, StdPicture> byHandle;
};
PictureHandles& Issued() {
  static PictureHandles handles;
  return handles;
}

// The bytes 00 00 01 2C give 300.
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
  // Both sizes must be positive and fit an int; width and height stay untouched on failure.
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

const std::vector<std::span<const std::uint8_t>>& StdPicture::OtherSizes() const {
  return data_ ? data_->otherSizes : kNoSizes;
}

std::int32_t StdPicture::Handle() const {
  if (!data_) return 0;
  auto& issued = Issued();
  // One lookup both finds and inserts; the 0 is replaced below when the entry is new.
  const auto [it, added] = issued.byPicture.try_emplace(data_.get(), 0);
  if (added) {
    it->second = static_cast<std::int32_t>(common::NextHandle());
    issued.byHandle[it->second] = *this;
  }
  return it->second;
}

StdPicture StdPicture::FromPng(std::string name, std::span<const std::uint8_t> png,
                               std::vector<std::span<const std::uint8_t>> otherSizes) {
  StdPicture picture;
  int width = 0;
  int height = 0;
  if (!PngSize(png, width, height)) return picture;
  // A bad extra size is dropped without spoiling the picture.
  std::erase_if(otherSizes, [](std::span<const std::uint8_t> other) {
    int w = 0, h = 0;
    return !PngSize(other, w, h);
  });
  picture.data_ = std::make_shared<const Data>(
      Data{std::move(name), png, std::move(otherSizes), width, height});
  return picture;
}

StdPicture LoadResPicture(const std::string& name) {
  return StdPicture::FromPng(name, EmbeddedResource(name + ".png"));
}

// The order of `sizes` matters, as the first image found becomes the main one. For "app" with 16
// and 32, when only app-32.png exists, that is the main image and there are no other sizes.
StdPicture LoadResIcon(const std::string& name, std::initializer_list<int> sizes) {
  std::vector<std::span<const std::uint8_t>> images;
  for (int size : sizes) {
    const auto bytes = EmbeddedResource(name + "-" + std::to_string(size) + ".png");
    if (!bytes.empty()) images.push_back(bytes);
  }
  if (images.empty()) return {};
  const auto first = images.front();
  images.erase(images.begin());
  return StdPicture::FromPng(name, first, std::move(images));
}

namespace backend {

// The copy shares the data, so it outlasts the handle.
StdPicture PictureOf(std::int32_t handle) {
  const auto& byHandle = Issued().byHandle;
  const auto it = byHandle.find(handle);
  return it == byHandle.end() ? StdPicture{} : it->second;
}

}  // namespace backend

namespace common {

// Clears both maps together; a later Handle call issues a new number.
void ForgetPictureHandles() {
  Issued() = {};
}

}  // namespace common

}  // namespace platform
