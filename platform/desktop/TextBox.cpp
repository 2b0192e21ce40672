// A text box: a frameless line edit whose typed characters reach KeyPress first.
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/Backend.h"
#include "platform/desktop/Qt.h"

namespace platform::desktop {
namespace {

class LineEdit final : public QLineEdit {
 public:
  LineEdit(TextBox& box, QWidget* parent) : QLineEdit(parent), box_(box) {
    setFrame(false);
    connect(this, &QLineEdit::textEdited,
            [this](const QString& text) { backend::Access::TextEdited(box_, text.toStdString()); });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const QString text = e->text();
    if (box_.KeyPress && text.size() == 1) {
      // The character's code in 16 bits: never 0, so a handler's 0 alone means "swallowed".
      Integer key = static_cast<Integer>(text.at(0).unicode());
      if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) key = 13;
      Deliver(box_.KeyPress, key);
      if (key == 0) return;  // the handler swallowed it
    }
    QLineEdit::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    Deliver(box_.GotFocus);
  }

 private:
  TextBox& box_;
};

class TextPeer final : public WidgetPeer<LineEdit> {
 public:
  TextPeer(TextBox& box, QWidget* parent) : WidgetPeer(new LineEdit(box, parent)), box_(box) {
    Update();
  }
  void Update() override {
    ApplyCommon(*widget_, box_);
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Base, ToQColor(box_.BackColor()));
    palette.setColor(QPalette::Text, ToQColor(box_.ForeColor()));
    widget_->setPalette(palette);
    const QString text = ToQString(box_.Text());
    if (widget_->text() != text) widget_->setText(text);
  }

 private:
  TextBox& box_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreateTextBoxPeer(TextBox& box, QWidget* window) {
  return std::make_unique<TextPeer>(box, window);
}

}  // namespace platform::desktop
