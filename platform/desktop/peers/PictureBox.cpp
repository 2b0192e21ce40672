// A picture box: its picture, or its back colour where it has none, and what was drawn on it.
#include <QPainter>

#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

// Paints a picture box and forwards its mouse events to the control. The widget keeps no copy of
// the picture or the drawn boxes: each paint reads them from the control, and the peer's Update
// asks for a new paint.
class PictureWidget final : public QWidget {
 public:
  PictureWidget(PictureBox& box, QWidget* parent) : QWidget(parent), box_(box) {
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (box_.Picture().Empty())
      painter.fillRect(rect(), ToQColor(box_.BackColor()));
    else
      painter.drawPixmap(0, 0, PixmapOf(box_.Picture(), devicePixelRatioF()));
    // Whole pixels, edges included, exactly as the box keeps them.
    for (const DrawnBox& d : box_.Drawing()) {
      // The fill stays inside the outline: from left 10 to right 12 it covers column 11 alone, and
      // edges less than 2 apart leave no inside.
      if (d.filled && d.right - d.left >= 2 && d.bottom - d.top >= 2)
        painter.fillRect(QRect(QPoint(d.left + 1, d.top + 1), QPoint(d.right - 1, d.bottom - 1)),
                         ToQColor(d.fill));
      const QColor line = ToQColor(d.line);
      // A QRect made from two points includes both, so each edge is one pixel thick and reaches
      // its corners.
      painter.fillRect(QRect(QPoint(d.left, d.top), QPoint(d.right, d.top)), line);
      painter.fillRect(QRect(QPoint(d.left, d.bottom), QPoint(d.right, d.bottom)), line);
      painter.fillRect(QRect(QPoint(d.left, d.top), QPoint(d.left, d.bottom)), line);
      painter.fillRect(QRect(QPoint(d.right, d.top), QPoint(d.right, d.bottom)), line);
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override { ForwardMouse(box_, *this, e); }
  void mousePressEvent(QMouseEvent* e) override { ForwardMouse(box_, *this, e); }
  void mouseReleaseEvent(QMouseEvent* e) override { ForwardMouse(box_, *this, e); }

 private:
  PictureBox& box_;
};

class PicturePeer final : public WidgetPeer<PictureWidget> {
 public:
  PicturePeer(PictureBox& box, QWidget* parent)
      : WidgetPeer(new PictureWidget(box, parent)), box_(box) {
    widget_->setFocusPolicy(Qt::ClickFocus);
    Update();
  }
  void Update() override {
    ApplyCommon(*widget_, box_);
    // Queues a repaint; several before the next paint merge into one.
    widget_->update();
  }

 private:
  PictureBox& box_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePictureBoxPeer(PictureBox& box, QWidget* window) {
  return std::make_unique<PicturePeer>(box, window);
}

}  // namespace platform::desktop
