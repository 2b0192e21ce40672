// A text box: a frameless line edit, or a plain-text editor when multi-line, whose typed
// characters reach KeyPress first.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <optional>

#include "platform/Backend.h"
#include "platform/desktop/Player.h"
#include "platform/desktop/Qt.h"

namespace platform::desktop {
namespace {

// Hands a typed character to KeyPress; true when the handler swallowed it.
bool Swallowed(TextBox& box, QKeyEvent* e) {
  WarmPlayerOf(box.Parent());
  const QString text = e->text();
  if (!box.KeyPress || text.size() != 1) return false;
  // The character's code in 16 bits: never 0, so a handler's 0 alone means "swallowed".
  Integer key = static_cast<Integer>(text.at(0).unicode());
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) key = 13;
  Deliver(box.KeyPress, key);
  return key == 0;
}

class LineEdit final : public QLineEdit {
 public:
  LineEdit(TextBox& box, QWidget* parent) : QLineEdit(parent), box_(box) {
    connect(this, &QLineEdit::textEdited,
            [this](const QString& text) { backend::Access::TextEdited(box_, text.toStdString()); });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!Swallowed(box_, e)) QLineEdit::keyPressEvent(e);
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
    widget_->setFont(ToQFont(box_.Font()));
    widget_->setFrame(box_.Border());
    widget_->setMaxLength(box_.MaxLength() > 0 ? box_.MaxLength() : 32767);
    const QString text = ToQString(box_.Text());
    if (widget_->text() != text) widget_->setText(text);
  }

 private:
  TextBox& box_;
};

// The multi-line box keeps the program's CR LF line ends: Qt shows lines, the text box holds
// the text as the program set it or the user edited it, with CR LF between lines.
class MultiLineEdit final : public QPlainTextEdit {
 public:
  MultiLineEdit(TextBox& box, QWidget* parent) : QPlainTextEdit(parent), box_(box) {
    connect(this, &QPlainTextEdit::textChanged, [this] {
      if (updating_) return;
      QString text = toPlainText();
      if (box_.MaxLength() > 0 && text.size() > box_.MaxLength()) {
        text.truncate(box_.MaxLength());
        const QSignalBlocker block(this);
        setPlainText(text);
      }
      backend::Access::TextEdited(box_, text.replace('\n', "\r\n").toStdString());
    });
  }
  // Shows the program's text; edits made by the program are not the user's. A window that
  // is not shown gets it when it is: a long history costs nothing at start-up.
  void Show(const std::string& text) {
    pending_ = ToQString(text);
    pending_->replace("\r\n", "\n");
    if (isVisible()) ShowPending();
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!Swallowed(box_, e)) QPlainTextEdit::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusInEvent(e);
    Deliver(box_.GotFocus);
  }
  void showEvent(QShowEvent* e) override {
    ShowPending();
    QPlainTextEdit::showEvent(e);
  }

 private:
  void ShowPending() {
    if (!pending_) return;
    if (toPlainText() != *pending_) {
      updating_ = true;
      setPlainText(*pending_);
      updating_ = false;
    }
    pending_.reset();
  }

  TextBox& box_;
  bool updating_ = false;
  std::optional<QString> pending_;
};

class MultiLinePeer final : public WidgetPeer<MultiLineEdit> {
 public:
  MultiLinePeer(TextBox& box, QWidget* parent)
      : WidgetPeer(new MultiLineEdit(box, parent)), box_(box) {
    const auto bars = box.ScrollBars();
    const bool horizontal = bars == TextBox::Bars::Horizontal || bars == TextBox::Bars::Both;
    const bool vertical = bars == TextBox::Bars::Vertical || bars == TextBox::Bars::Both;
    widget_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAlwaysOff);
    widget_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // With a horizontal bar, long lines run on rather than wrap.
    widget_->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    Update();
  }
  void Update() override {
    ApplyCommon(*widget_, box_);
    widget_->setFont(ToQFont(box_.Font()));
    widget_->Show(box_.Text());
  }

 private:
  TextBox& box_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreateTextBoxPeer(TextBox& box, QWidget* window) {
  if (box.MultiLine()) return std::make_unique<MultiLinePeer>(box, window);
  return std::make_unique<TextPeer>(box, window);
}

}  // namespace platform::desktop
