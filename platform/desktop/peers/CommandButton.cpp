// A command button: QPushButton whose press raises Click; the cancel button's also Esc.
#include <QPushButton>
#include <QShortcut>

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
    // Esc anywhere in the window, before the focused field's own keys: a field that takes only
    // digits would swallow it.
    if (button_.Cancel() && !escape_) {
      escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), widget_);
      escape_->setContext(Qt::WindowShortcut);
      QObject::connect(escape_, &QShortcut::activated, [this] {
        if (widget_->isEnabled()) Deliver(widget_, button_.Click);
      });
    } else if (!button_.Cancel() && escape_) {
      delete escape_;
      escape_ = nullptr;
    }
  }

 private:
  CommandButton& button_;
  QShortcut* escape_ = nullptr;  // the button's child
};

}  // namespace

std::unique_ptr<ControlPeer> CreateCommandButtonPeer(CommandButton& button, QWidget* parent) {
  return std::make_unique<ButtonPeer>(button, parent);
}

}  // namespace platform::desktop
