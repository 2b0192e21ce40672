/*
 * Translates the program's own values into Qt's: colours, text, lengths, fonts, cursors, pictures
 * and mouse state. ApplyCommon brings a widget into line with its control and can be repeated at
 * each update. Decoded pictures are kept in one unlocked cache shared by PixmapOf and IconOf.
 */
#include "platform/desktop/Qt.h"

#include <QFontMetrics>
#include <cmath>
#include <map>

namespace platform::desktop {

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor ToQColor(OleColor c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int ToPixels(double twips, double twipsPerPixel) {
  // Halves go to the even neighbour in the default rounding mode: at 15 twips per pixel, 37.5
  // twips give 2 pixels and 52.5 give 4.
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
  // Condensing is tried before shrinking: size 9 goes 9, 9 condensed, 8.5, 8.5 condensed, 8, 8
  // condensed.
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
const QPixmap& PixmapOfBytes(std::span<const std::uint8_t> bytes) {
  // Keyed by address, not content, so the bytes must stay in place and unchanged. References stay
  // valid as the map grows, and a failed decode is kept as a null pixmap.
  static std::map<const std::uint8_t*, QPixmap> cache;
  auto [it, added] = cache.try_emplace(bytes.data());
  if (added) it->second.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "PNG");
  return it->second;
}
}  // namespace

const QPixmap& PixmapOf(const StdPicture& picture) {
  static const QPixmap none;
  if (picture.Empty()) return none;
  return PixmapOfBytes(picture.Bytes());
}

QIcon IconOf(const StdPicture& picture) {
  QIcon icon;
  if (picture.Empty()) return icon;
  icon.addPixmap(PixmapOf(picture));
  for (const auto bytes : picture.OtherSizes()) icon.addPixmap(PixmapOfBytes(bytes));
  return icon;
}

void ApplyCommon(QWidget& w, const Control& c) {
  // First: what assistive technology makes of the widget may be settled by the changes below.
  if ((c.Kind() == ControlKind::PictureBox || c.Kind() == ControlKind::Label) && c.Click)
    ExposeAsButton(w);
  w.setGeometry(c.Left(), c.Top(), c.Width(), c.Height());
  w.setEnabled(c.Enabled());
  w.setCursor(CursorOf(c.Pointer()));
  const QString tip = ToQString(c.ToolTipText());
  // Set only when different, so repeated updates raise no needless change events.
  if (w.toolTip() != tip) w.setToolTip(tip);
  const QString name = ToQString(c.AccessibleName());
  if (w.accessibleName() != name) w.setAccessibleName(name);
  w.setVisible(c.Visible() && c.Parent().Loaded());
}

// Both results are bit masks: left and right held with Control give button 3 and shift 2.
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
