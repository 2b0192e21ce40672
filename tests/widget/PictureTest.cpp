// The widget's pictures and shape as the X server has them: pixel for pixel its PNGs at one
// device pixel per pixel, drawn afresh (not scaled) at two, and a window only as large as the
// skin's rounded frame.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/TempFolder.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// X headers last: their macros (None, Bool, Status) clash with Qt's and GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "tests/support/DeviceInput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::DeviceInput;
using testsupport::Widget;
using testsupport::XServer;

namespace {

constexpr unsigned long kRoot = 0xE8E8E8;  // a light desktop, where a dark square would show

int Channel(unsigned long pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xFF);
}
int Distance(unsigned long a, unsigned long b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(Channel(a, shift) - Channel(b, shift)));
  return most;
}

QImage Resource(const char* name) {
  return QImage(QString(VINDARO_RESOURCES "/") + name).convertToFormat(QImage::Format_ARGB32);
}

// The widget at rest as its PNGs make it: the skin with the buttons' resting looks on it.
QImage ExpectedAtOne() {
  QImage out = Resource("skin.png");
  QPainter painter(&out);
  painter.drawImage(19, 3, Resource("home_normal.png"));
  painter.drawImage(196, 9, Resource("close_normal.png"));
  painter.drawImage(196, 42, Resource("info_normal.png"));
  painter.drawImage(160, 15, Resource("play_normal.png"));
  return out;
}

bool IsText(int x, int y) {
  // the search field and the volume bar, which show what is typed and the system's volume
  return (x >= 26 && x < 138 && y >= 25 && y < 41) || (x >= 102 && x < 142 && y >= 8 && y < 13);
}

}  // namespace

class PictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new XServer();
    if (!x_->Ok()) return;
    hand_ = new DeviceInput(x_->Display());
    // The root's own background, as a desktop without a window manager shows it.
    Display* d = hand_->Raw();
    XSetWindowBackground(d, DefaultRootWindow(d), kRoot);
    XClearWindow(d, DefaultRootWindow(d));
    XSync(d, False);
  }
  static void TearDownTestSuite() {
    delete hand_;
    hand_ = nullptr;
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    ASSERT_TRUE(hand_->Ok());
    folder_ = std::make_unique<testsupport::TempFolder>("pictures");
    hand_->Move(2, 2);  // away from the widget: every button at rest
  }
  void TearDown() override {
    widget_.reset();
    folder_.reset();
  }

  // The widget at `scale` device pixels per pixel; its window, once it is painted.
  std::string Start(const std::string& scale) {
    widget_.emplace(*x_, testsupport::WidgetOptions{.home = folder_->Path(),
                                                    .env = {{"QT_SCALE_FACTOR", scale}}});
    const std::string window = widget_->WaitForWindow();
    if (window.empty()) return window;
    // Painted once the skin's top edge, where no control sits, is no longer the root's.
    const auto g = x_->GeometryOf(window);
    for (int i = 0; i < 100; ++i) {
      const auto row = hand_->Pixels(g.x + g.width / 2, g.y + 1, 1, 1);
      if (!row.empty() && row[0] != kRoot && row[0] != 0) break;
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);  // the first frame completes
    return window;
  }

  static XServer* x_;
  static DeviceInput* hand_;
  std::unique_ptr<testsupport::TempFolder> folder_;
  std::optional<Widget> widget_;
};

XServer* PictureTest::x_ = nullptr;
DeviceInput* PictureTest::hand_ = nullptr;

TEST_F(PictureTest, AtOneTheWindowIsItsPngsAndTheCornersShowTheDesktop) {
  const std::string window = Start("1");
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  ASSERT_EQ(g.width, 234);
  ASSERT_EQ(g.height, 66);

  const QImage expected = ExpectedAtOne();
  const auto shown = hand_->Pixels(g.x, g.y, g.width, g.height);
  ASSERT_EQ(shown.size(), 234u * 66u);
  int compared = 0, differing = 0, outside = 0, notRoot = 0;
  std::string first;
  for (int y = 0; y < 66; ++y) {
    for (int x = 0; x < 234; ++x) {
      const unsigned long pixel = shown[y * 234 + x];
      const QRgb want = expected.pixel(x, y);
      if (qAlpha(want) == 0) {
        ++outside;
        if (pixel != kRoot) ++notRoot;
        continue;
      }
      if (IsText(x, y)) continue;
      ++compared;
      if (Distance(pixel, want & 0xFFFFFF) > 2) {
        if (differing++ == 0)
          first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(pixel) +
                  " for " + std::to_string(want & 0xFFFFFF);
      }
    }
  }
  EXPECT_GT(compared, 12000);
  EXPECT_EQ(differing, 0) << "first at " << first;
  EXPECT_GT(outside, 0);
  EXPECT_EQ(notRoot, 0) << "the rounded corners are painted instead of showing the desktop";
}

// A scaled 1× picture cannot hold an edge that falls between two of its pixels: the speaker
// glyph's left edge lies at x 91.5, which at 1× is one pixel of half glyph, half panel. Drawn
// afresh at 2× it is a hard step between device columns 182 (panel) and 183 (glyph).
TEST_F(PictureTest, AtTwoTheSkinIsDrawnAfreshWithEdgesBetweenItsPixels) {
  const std::string window = Start("2");
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  ASSERT_EQ(g.width, 468);
  ASSERT_EQ(g.height, 132);

  for (const int row : {19, 21}) {  // logical rows 9.5 and 10.5, both inside the glyph
    const auto p = hand_->Pixels(g.x + 180, g.y + row, 5, 1);
    ASSERT_EQ(p.size(), 5u);
    const unsigned long panelLeft = p[1], panel = p[2], glyph = p[3], glyphRight = p[4];
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_LE(Distance(glyph, 0x8C97A4), 12) << "the glyph's first device column is whole";
    EXPECT_LE(Distance(glyph, glyphRight), 12);
    EXPECT_LE(Distance(panel, panelLeft), 8) << "no blend before the edge";
    EXPECT_GE(Channel(glyph, 8) - Channel(panel, 8), 80) << "a hard step";
  }

  // At 2× as at 1×, the corners are the desktop's.
  const auto corner = hand_->Pixels(g.x, g.y, 2, 2);
  for (unsigned long pixel : corner) EXPECT_EQ(pixel, kRoot);
}

// The window's X shape: the rounded frame, at every scale.
class PictureShapeTest : public PictureTest, public ::testing::WithParamInterface<int> {};

TEST_P(PictureShapeTest, ShapeLeavesOutTheCornersAndHoldsTheFrame) {
  const int s = GetParam();
  const std::string window = Start(std::to_string(s));
  ASSERT_FALSE(window.empty());
  Display* d = hand_->Raw();
  int event = 0, error = 0;
  ASSERT_TRUE(XShapeQueryExtension(d, &event, &error));

  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, std::stoul(window), ShapeBounding, &count, &ordering);
  ASSERT_NE(rects, nullptr);
  const auto inside = [&](int x, int y) {
    for (int i = 0; i < count; ++i)
      if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
          y < rects[i].y + rects[i].height)
        return true;
    return false;
  };
  const int w = 234 * s, h = 66 * s;
  for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {s, s}})
    EXPECT_FALSE(inside(x, y)) << x << "," << y;
  for (const auto& [x, y] : {std::pair{w / 2, h / 2},
                             {w / 2, 0},
                             {0, h / 2},
                             {w - 1, h / 2},
                             {w / 2, h - 1},
                             {8 * s, 8 * s}})
    EXPECT_TRUE(inside(x, y)) << x << "," << y;
  XFree(rects);
}

INSTANTIATE_TEST_SUITE_P(Scales, PictureShapeTest, ::testing::Values(1, 2));
