// A picture box: its picture, or its back colour where it has none.
#include <QPainter>

#include "platform/desktop/Qt.h"

namespace platform::desktop {
namespace {

class PictureWidget final : public QWidget {
 public:
  PictureWidget(PictureBox& box, QWidget* parent) : QWidget(parent), box_(box) {
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The picture is drawn from the top left corner, neither scaled nor centred; the back colour
    // is not painted around a smaller one.
    if (box_.Picture().Empty())
      painter.fillRect(rect(), ToQColor(box_.BackColor()));
    else
      painter.drawPixmap(0, 0, PixmapOf(box_.Picture()));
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
    // A click gives the box the keyboard focus, but Tab passes it by.
    widget_->setFocusPolicy(Qt::ClickFocus);
    Update();
  }
  void Update() override {
    ApplyCommon(*widget_, box_);
    // ApplyCommon covers neither picture nor back colour, so a change in those shows only through
    // this repaint.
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
