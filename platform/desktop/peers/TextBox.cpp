// A text box: a frameless line edit, or a plain-text editor when multi-line, whose typed
// characters reach KeyPress first.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>
#include <optional>

#include "platform/common/Backend.h"
#include "platform/desktop/peers/Player.h"
#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

// Hands a typed character to KeyPress; true when the handler swallowed it.
bool Swallowed(TextBox& box, const QWidget& widget, QKeyEvent* e) {
  WarmPlayerOf(box.Parent());
  const QString text = e->text();
  if (!box.KeyPress || text.size() != 1) return false;
  // The character's code in 16 bits: never 0, so a handler's 0 alone means "swallowed".
  Integer key = static_cast<Integer>(text.at(0).unicode());
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) key = 13;
  Deliver(&widget, box.KeyPress, key);
  return key == 0;
}

class LineEdit final : public QLineEdit {
 public:
  LineEdit(TextBox& box, QWidget* parent) : QLineEdit(parent), box_(box) {
    connect(this, &QLineEdit::textEdited,
            [this](const QString& text) { backend::Access::TextEdited(box_, text.toStdString()); });
  }

  // Where the text goes at the field's present size and frame, in logical pixels.
  QSizeF TextRoom() const {
    // QLineEdit keeps these margins around its text (qlineedit_p.h).
    constexpr int kHorizontalMargin = 2, kVerticalMargin = 1;
    QStyleOptionFrame option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, box_.Width(), box_.Height());
    QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    room.adjust(margins.left() + kHorizontalMargin, margins.top() + kVerticalMargin,
                -margins.right() - kHorizontalMargin, -margins.bottom() - kVerticalMargin);
    // The cursor after the last character takes a column of its own.
    const int cursor = style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, this);
    return QSizeF(room.width() - std::max(cursor, 1), room.height());
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!Swallowed(box_, *this, e)) QLineEdit::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    WarmPlayerOf(box_.Parent());  // a pasted name and Enter may follow at once
    Deliver(this, box_.GotFocus);
  }
  // Text dragged in comes through the window system's messages, not as input: while a fetch
  // holds the program the field takes none, as a program that does not answer would not.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (Holding()) return e->ignore();
    QLineEdit::dragEnterEvent(e);
  }
  void dropEvent(QDropEvent* e) override {
    if (Holding()) return e->ignore();
    QLineEdit::dropEvent(e);
  }

 private:
  TextBox& box_;
};

// The field's own font where a line of it fits, else up to a few points smaller: the layout is
// in fixed pixels and a desktop's fonts may run larger than it allows. A line must fit the
// field's height; a field meant for a title (no length limit, or room for this many) must
// show a usual one whole, without scrolling it.
QFont FieldFont(const TextBox& box, const LineEdit& edit) {
  static const QString kUsualTitle = QStringLiteral("Bohemian Rhapsody!");
  const bool forTitles = box.MaxLength() == 0 || box.MaxLength() >= kUsualTitle.size();
  const QSizeF room = edit.TextRoom();
  QFont font = ToQFont(box.Font());
  if (room.width() <= 0 || room.height() <= 0) return font;
  constexpr double kStep = 0.5, kMostSmaller = 3.0;  // points
  for (double size = box.Font().Size; size >= box.Font().Size - kMostSmaller && size > 0;
       size -= kStep) {
    font.setPointSizeF(size);
    const QFontMetricsF metrics(font);
    if (std::ceil(metrics.height()) <= room.height() &&
        (!forTitles || metrics.horizontalAdvance(kUsualTitle) <= room.width()))
      return font;
  }
  return font;  // the smallest tried: a title scrolls rather than becomes unreadable
}

class TextPeer final : public WidgetPeer<LineEdit> {
 public:
  TextPeer(TextBox& box, QWidget* parent) : WidgetPeer(new LineEdit(box, parent)), box_(box) {
    Update();
  }
  void Update() override {
    ApplyCommon(*widget_, box_);
    if (box_.ColoursFixed()) {
      QPalette palette = widget_->palette();
      palette.setColor(QPalette::Base, ToQColor(box_.BackColor()));
      palette.setColor(QPalette::Text, ToQColor(box_.ForeColor()));
      // The hint halfway between the text's colour and the field's: there, but plainly no text.
      const QColor fore = ToQColor(box_.ForeColor()), back = ToQColor(box_.BackColor());
      palette.setColor(QPalette::PlaceholderText,
                       QColor((fore.red() + back.red()) / 2, (fore.green() + back.green()) / 2,
                              (fore.blue() + back.blue()) / 2));
      widget_->setPalette(palette);
    } else if (widget_->testAttribute(Qt::WA_SetPalette)) {
      widget_->setPalette(QPalette());  // the desktop's again
    }
    widget_->setFrame(box_.Border());
    widget_->setMaxLength(box_.MaxLength() > 0 ? box_.MaxLength() : 32767);
    // Measured again only when what it depends on changed: Update runs at every keystroke.
    const FontKey key{box_.Font().Name, box_.Font().Size, box_.Width(),
                      box_.Height(),    box_.Border(),    box_.MaxLength()};
    if (key != fontKey_) {
      fontKey_ = key;
      widget_->setFont(FieldFont(box_, *widget_));
    }
    const QString hint = ToQString(box_.PlaceholderText());
    if (widget_->placeholderText() != hint) widget_->setPlaceholderText(hint);
    const QString text = ToQString(box_.Text());
    if (widget_->text() != text) widget_->setText(text);
  }

 private:
  struct FontKey {
    std::string name;
    double size = -1;
    int width = -1, height = -1;
    bool border = false;
    int maxLength = -1;
    friend bool operator==(const FontKey&, const FontKey&) = default;
  };
  TextBox& box_;
  FontKey fontKey_;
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
    if (!Swallowed(box_, *this, e)) QPlainTextEdit::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusInEvent(e);
    Deliver(this, box_.GotFocus);
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (Holding()) return e->ignore();
    QPlainTextEdit::dragEnterEvent(e);
  }
  void dropEvent(QDropEvent* e) override {
    if (Holding()) return e->ignore();
    QPlainTextEdit::dropEvent(e);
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
