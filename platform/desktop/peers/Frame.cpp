// A frame: a QGroupBox whose controls are its child widgets.
#include <QGroupBox>

#include "platform/common/Backend.h"
#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

// Shows a frame as a group box with its caption and font, and picks the widget a control's own
// widget is created in. A control's container must have its peer before ParentWidgetOf is asked.
class FramePeer final : public WidgetPeer<QGroupBox> {
 public:
  FramePeer(Frame& frame, QWidget* parent) : WidgetPeer(new QGroupBox(parent)), frame_(frame) {
    Update();
  }
  void Update() override {
    ApplyCommon(*widget_, frame_);
    widget_->setFont(ToQFont(frame_.Font()));
    widget_->setTitle(ToQString(frame_.Caption()));
  }
  QWidget* Widget() const { return widget_; }

 private:
  Frame& frame_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreateFramePeer(Frame& frame, QWidget* parent) {
  return std::make_unique<FramePeer>(frame, parent);
}

QWidget* ParentWidgetOf(const Control& control, FormPeer& window) {
  // With no container, or one whose peer is not a FramePeer (a null one included), the window is
  // the parent.
  if (const Frame* frame = control.Container())
    if (auto* peer = dynamic_cast<FramePeer*>(backend::Access::Peer(*frame))) return peer->Widget();
  return WindowOf(window);
}

}  // namespace platform::desktop
