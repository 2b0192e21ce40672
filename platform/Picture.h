// A picture as the program sees it: encoded image bytes plus their pixel size.
// Back-ends decode the bytes when they draw; the program only copies pictures around.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

class StdPicture {
 public:
  StdPicture() = default;

  bool Empty() const { return !data_; }
  int Width() const { return data_ ? data_->width : 0; }  // pixels
  int Height() const { return data_ ? data_->height : 0; }
  const std::string& Name() const;
  std::span<const std::uint8_t> Bytes() const;
  // An icon may carry the same image in other sizes, for places that show it smaller.
  const std::vector<std::span<const std::uint8_t>>& OtherSizes() const;

  // The picture's handle, for calls that take one: issued from a checked table when first
  // asked for, the same number for every copy of this picture, 0 for no picture.
  std::int32_t Handle() const;

  // Same picture object, not merely equal pixels: holders hand out shared copies.
  bool operator==(const StdPicture& other) const { return data_ == other.data_; }

  static StdPicture FromPng(std::string name, std::span<const std::uint8_t> png,
                            std::vector<std::span<const std::uint8_t>> otherSizes = {});

 private:
  struct Data {
    std::string name;
    std::span<const std::uint8_t> bytes;  // static storage (embedded resources)
    std::vector<std::span<const std::uint8_t>> otherSizes;
    int width = 0;
    int height = 0;
  };
  std::shared_ptr<const Data> data_;
};

// The picture embedded under `name` (file name without ".png"); empty when there is none.
StdPicture LoadResPicture(const std::string& name);
// An icon embedded as one file per size, "name-SIZE.png": the first size is the picture, the
// others go with it. Sizes that are not embedded are left out.
StdPicture LoadResIcon(const std::string& name, std::initializer_list<int> sizes);

// Width and height from a PNG header; false when the bytes are no PNG.
bool PngSize(std::span<const std::uint8_t> png, int& width, int& height);

}  // namespace platform
