// A picture as the program sees it: encoded image bytes plus their pixel size.
// Back-ends decode the bytes when they draw; the program only copies pictures around.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class StdPicture {
 public:
  StdPicture() = default;

  bool Empty() const { return !data_; }
  int Width() const { return data_ ? data_->width : 0; }  // pixels
  int Height() const { return data_ ? data_->height : 0; }
  const std::string& Name() const;
  std::span<const std::uint8_t> Bytes() const;

  // Same picture object, not merely equal pixels: holders hand out shared copies.
  bool operator==(const StdPicture& other) const { return data_ == other.data_; }

  static StdPicture FromPng(std::string name, std::span<const std::uint8_t> png);

 private:
  struct Data {
    std::string name;
    std::span<const std::uint8_t> bytes;  // static storage (embedded resources)
    int width = 0;
    int height = 0;
  };
  std::shared_ptr<const Data> data_;
};

// The picture embedded under `name` (file name without ".png"); empty when there is none.
StdPicture LoadResPicture(const std::string& name);

// Width and height from a PNG header; false when the bytes are no PNG.
bool PngSize(std::span<const std::uint8_t> png, int& width, int& height);

}  // namespace platform
