#include "platform/desktop/peers/Qt.h"

#include <QBitmap>
#include <QBuffer>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "platform/common/Resources.h"

namespace platform::desktop {

QColor ToQColor(OleColor c) {
  if (IsSystemColour(c)) return QGuiApplication::palette().color(RoleOf(c));
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QPalette::ColorRole RoleOf(OleColor systemColour) {
  switch (systemColour) {
    case vbWindowBackground:
      return QPalette::Base;
    case vbWindowText:
      return QPalette::Text;
    case vbButtonText:
      return QPalette::WindowText;
    default:
      return QPalette::Window;
  }
}

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int ToPixels(double twips, double twipsPerPixel) {
  return static_cast<int>(std::nearbyint(twips / twipsPerPixel));
}

QFont ToQFont(const Font& f) {
  QFont font(ToQString(f.Name));
  font.setPointSizeF(f.Size);
  return font;
}

QFont FittingFont(const Font& f, const QString& text, int room) {
  QFont font = ToQFont(f);
  if (room <= 0 || text.isEmpty()) return font;
  for (double size = f.Size; size >= f.Size - 1.0; size -= 0.5) {
    for (const int stretch : {int{QFont::Unstretched}, int{QFont::SemiCondensed}}) {
      font.setPointSizeF(size);
      font.setStretch(stretch);
      if (QFontMetrics(font).horizontalAdvance(text) <= room) return font;
    }
  }
  return font;  // the narrowest tried: the caption is cut rather than unreadable
}

Qt::CursorShape CursorOf(MousePointer p) {
  return p == MousePointer::Icon ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

namespace {
// Read as PNG alone: a reader left to guess asks every image plugin installed whether it
// reads the bytes, loading each one (and the libraries behind it) for pictures built into us.
QPixmap DecodedPng(std::span<const std::uint8_t> bytes) {
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}

const QPixmap& PixmapOfBytes(std::span<const std::uint8_t> bytes) {
  static std::map<const std::uint8_t*, QPixmap> cache;
  auto [it, added] = cache.try_emplace(bytes.data());
  if (added) it->second = DecodedPng(bytes);
  return it->second;
}

// The SVG source a picture was rendered from: "skin" from skin.svg, an icon's "icon-32" from
// icon.svg. Empty where there is none.
std::span<const std::uint8_t> SvgSourceOf(const std::string& name) {
  auto svg = EmbeddedResource(name + ".svg");
  const auto dash = name.find_last_of('-');
  if (svg.empty() && dash != std::string::npos && dash + 1 < name.size() &&
      name.find_first_not_of("0123456789", dash + 1) == std::string::npos)
    svg = EmbeddedResource(name.substr(0, dash) + ".svg");
  return svg;
}

// `size` pixels drawn at `ratio`: the source scaled to exactly size × ratio device pixels, in a
// pixmap of whole pixels (the part past a fractional edge stays transparent).
QPixmap RenderedSvg(std::span<const std::uint8_t> svg, QSize size, qreal ratio) {
  QSvgRenderer renderer(QByteArray::fromRawData(reinterpret_cast<const char*>(svg.data()),
                                                static_cast<qsizetype>(svg.size())));
  if (!renderer.isValid()) return {};
  const QSizeF device = QSizeF(size) * ratio;
  QImage image(static_cast<int>(std::ceil(device.width())),
               static_cast<int>(std::ceil(device.height())), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(QPointF(0, 0), device));
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(std::move(image));
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}
}  // namespace

const QPixmap& PixmapOf(const StdPicture& picture, qreal ratio) {
  static const QPixmap none;
  if (picture.Empty()) return none;
  // At 1 the picture is its PNG, pixel for pixel.
  if (ratio <= 1.0) return PixmapOfBytes(picture.Bytes());
  static std::map<std::pair<const std::uint8_t*, qreal>, QPixmap> cache;
  auto [it, added] = cache.try_emplace({picture.Bytes().data(), ratio});
  if (added) {
    const auto svg = SvgSourceOf(picture.Name());
    if (!svg.empty())
      it->second = RenderedSvg(svg, QSize(picture.Width(), picture.Height()), ratio);
    if (it->second.isNull()) it->second = PixmapOfBytes(picture.Bytes());  // scaled when drawn
  }
  return it->second;
}

QIcon IconOf(const StdPicture& picture) {
  QIcon icon;
  if (picture.Empty()) return icon;
  icon.addPixmap(PixmapOf(picture));
  for (const auto bytes : picture.OtherSizes()) icon.addPixmap(PixmapOfBytes(bytes));
  return icon;
}

QRegion ShapeOf(const StdPicture& picture) {
  static std::map<const std::uint8_t*, QRegion> cache;
  if (picture.Empty()) return {};
  auto [it, added] = cache.try_emplace(picture.Bytes().data());
  if (added) {
    const QImage image = PixmapOfBytes(picture.Bytes()).toImage();
    // Alpha is thresholded at half: a pixel is the window's or it is not.
    if (image.hasAlphaChannel()) {
      const QRegion opaque(QBitmap::fromImage(image.createAlphaMask(Qt::ThresholdAlphaDither)));
      if (opaque != QRegion(image.rect())) it->second = opaque;
    }
  }
  return it->second;
}

void ApplyCommon(QWidget& w, const Control& c) {
  // First: what assistive technology makes of the widget may be settled by the changes below.
  if ((c.Kind() == ControlKind::PictureBox || c.Kind() == ControlKind::Label) && c.Click)
    ExposeAsButton(w);
  w.setGeometry(c.Left(), c.Top(), c.Width(), c.Height());
  w.setEnabled(c.Enabled());
  w.setCursor(CursorOf(c.Pointer()));
  const QString tip = ToQString(c.ToolTipText());
  if (w.toolTip() != tip) w.setToolTip(tip);
  const QString name = ToQString(c.AccessibleName());
  if (w.accessibleName() != name) w.setAccessibleName(name);
  ExposeValue(w, c.AccessibleValue());
  w.setVisible(c.Visible() && c.Parent().Loaded());
}

namespace {
std::optional<QPoint> pressInHand;
std::optional<QPoint> clickFromTray;
}  // namespace

ClickFromTray::ClickFromTray(QPoint at) {
  clickFromTray = at;
}
ClickFromTray::~ClickFromTray() {
  clickFromTray.reset();
}
std::optional<QPoint> ClickFromTray::Where() {
  return clickFromTray;
}

PressInHand::PressInHand(QPoint global) {
  pressInHand = global;
}
PressInHand::~PressInHand() {
  pressInHand.reset();
}
QPoint PressInHand::Where() {
  return pressInHand.value_or(QCursor::pos());
}

MouseState MouseStateOf(const QMouseEvent* e) {
  MouseState m;
  Qt::MouseButtons buttons = e->buttons();
  if (e->type() == QEvent::MouseButtonPress) buttons |= e->button();
  if (buttons & Qt::LeftButton) m.button |= 1;
  if (buttons & Qt::RightButton) m.button |= 2;
  if (buttons & Qt::MiddleButton) m.button |= 4;
  if (e->modifiers() & Qt::ShiftModifier) m.shift |= 1;
  if (e->modifiers() & Qt::ControlModifier) m.shift |= 2;
  if (e->modifiers() & Qt::AltModifier) m.shift |= 4;
  return m;
}

}  // namespace platform::desktop
