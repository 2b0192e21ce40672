// A command button: QPushButton whose press raises Click.
#include <QPushButton>

#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

class ButtonPeer final : public WidgetPeer<QPushButton> {
 public:
  ButtonPeer(CommandButton& button, QWidget* parent)
      : WidgetPeer(new QPushButton(parent)), button_(button) {
    widget_->setAutoDefault(false);
    QObject::connect(widget_, &QPushButton::clicked, [this] { Deliver(widget_, button_.Click); });
    Update();
  }
  void Update() override {
    ApplyCommon(*widget_, button_);
    const QString caption = ToQString(button_.Caption());
    widget_->setFont(FittingFont(button_.Font(), caption, button_.Width() - 8));
    widget_->setText(caption);
  }

 private:
  CommandButton& button_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreateCommandButtonPeer(CommandButton& button, QWidget* parent) {
  return std::make_unique<ButtonPeer>(button, parent);
}

}  // namespace platform::desktop
