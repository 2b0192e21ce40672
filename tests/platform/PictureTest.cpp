/*
 * Checks how picture sizes are read from PNG headers and what the embedded pictures contain. The
 * header tests build their bytes by hand, so each can break one part of a valid header and expect
 * a refusal. The embedded tests load resources by name and compare sizes, pixel format and the SVG
 * sources stored beside them. No state is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Picture.h"
#include "platform/common/Resources.h"

namespace {

// Builds the first 24 bytes of a PNG: an 8-byte signature, the length 13, the chunk type IHDR,
// then width and height. PNG stores numbers with the high byte first, so 234 is written as 0, 0,
// 0, 0xEA.
std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      png.push_back(static_cast<std::uint8_t>(v >> shift));
  return png;
}

TEST(PngSize, ReadsTheHeader) {
  int w = 0, h = 0;
  const auto png = PngHeader(234, 66);
  ASSERT_TRUE(platform::PngSize(png, w, h));
  EXPECT_EQ(w, 234);
  EXPECT_EQ(h, 66);
}

TEST(PngSize, RefusesWhatIsNoPng) {
  int w = 0, h = 0;
  auto truncated = PngHeader(10, 10);
  // Twenty bytes hold the signature, chunk start and width but end before the height.
  truncated.resize(20);
  auto wrongSignature = PngHeader(10, 10);
  wrongSignature[1] = 'J';
  auto wrongChunk = PngHeader(10, 10);
  // Index 12 is the "I" of IHDR, after 8 signature and 4 length bytes.
  wrongChunk[12] = 'X';
  // The last two headers are well formed but carry impossible sizes: a width of 0, and a height
  // beyond the PNG limit of 2^31 - 1 that would not fit the int result either.
  for (const auto& bytes :
       {truncated, wrongSignature, wrongChunk, PngHeader(0, 5), PngHeader(5, 0xFFFFFFFF)}) {
    EXPECT_FALSE(platform::PngSize(bytes, w, h));
  }
  EXPECT_TRUE(platform::StdPicture::FromPng("bad", truncated).Empty());
}

TEST(EmbeddedPictures, HaveTheirDesignedSizes) {
  struct Case {
    const char* name;
    int width, height;
  };
  const Case cases[] = {{"skin", 234, 66},        {"home_normal", 12, 13}, {"home_over", 12, 13},
                        {"close_normal", 16, 16}, {"close_over", 16, 16},  {"info_normal", 16, 16},
                        {"info_over", 16, 16},    {"play_normal", 36, 36}, {"play_over", 36, 36},
                        {"stop_normal", 36, 36},  {"stop_over", 36, 36},   {"icon-32", 32, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = platform::LoadResPicture(c.name);
    ASSERT_FALSE(picture.Empty());
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_EQ(picture.Height(), c.height);
  }
  EXPECT_TRUE(platform::LoadResPicture("no-such-picture").Empty());
}

// The skin carries its shape: alpha, 0 outside the rounded frame (the desktop cuts the window
// to it).
TEST(EmbeddedPictures, SkinIsEightBitWithAlpha) {
  const auto bytes = platform::LoadResPicture("skin").Bytes();
  // Stops the test before bytes 24 and 25 are read from data too short to hold them.
  ASSERT_GE(bytes.size(), 26u);
  EXPECT_EQ(bytes[24], 8);  // bits per channel
  EXPECT_EQ(bytes[25], 6);  // colour type: RGB with alpha
}

// Every picture the widget shows goes with its SVG source, drawn at screens of other ratios.
TEST(EmbeddedPictures, PicturesCarryTheirSvgSources) {
  for (const char* name : {"skin", "home_normal", "home_over", "close_normal", "close_over",
                           "info_normal", "info_over", "play_normal", "play_over", "stop_normal",
                           "stop_over", "icon", "tray_normal", "tray_over", "tray_window"}) {
    // The resource is bytes with a length and need not end in a zero, so the search uses a
    // string_view with an explicit size.
    const auto svg = platform::EmbeddedResource(std::string(name) + ".svg");
    EXPECT_NE(std::string_view(reinterpret_cast<const char*>(svg.data()), svg.size()).find("<svg"),
              std::string_view::npos)
        << name;
  }
}

}  // namespace
