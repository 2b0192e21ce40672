// Desktop peers: each window and control mirrored onto a Qt widget.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <map>

#include "platform/Backend.h"
#include "platform/Runtime.h"
#include "platform/desktop/Activity.h"
#include "platform/desktop/Player.h"

namespace platform {
namespace {

QColor ToQColor(OleColor c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int ToPixels(double twips, double twipsPerPixel) {
  return static_cast<int>(std::nearbyint(twips / twipsPerPixel));
}

// Pictures are decoded once; resources live for the whole run.
const QPixmap& PixmapOf(const StdPicture& picture) {
  static std::map<const std::uint8_t*, QPixmap> cache;
  static const QPixmap none;
  if (picture.Empty()) return none;
  auto bytes = picture.Bytes();
  auto [it, added] = cache.try_emplace(bytes.data());
  if (added) it->second.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "PNG");
  return it->second;
}

Integer MouseButtons(const QMouseEvent* e) {
  Integer b = 0;
  if (e->buttons() & Qt::LeftButton) b |= 1;
  if (e->buttons() & Qt::RightButton) b |= 2;
  if (e->buttons() & Qt::MiddleButton) b |= 4;
  if (e->type() == QEvent::MouseButtonPress) {
    if (e->button() == Qt::LeftButton) b |= 1;
    if (e->button() == Qt::RightButton) b |= 2;
    if (e->button() == Qt::MiddleButton) b |= 4;
  }
  return b;
}

Integer ShiftState(Qt::KeyboardModifiers m) {
  Integer s = 0;
  if (m & Qt::ShiftModifier) s |= 1;
  if (m & Qt::ControlModifier) s |= 2;
  if (m & Qt::AltModifier) s |= 4;
  return s;
}

// Mouse events of a window or control, in pixels of that widget.
template <typename Owner>
bool ForwardMouse(Owner& owner, QMouseEvent* e) {
  const auto x = static_cast<float>(e->position().x());
  const auto y = static_cast<float>(e->position().y());
  switch (e->type()) {
    case QEvent::MouseMove:
      desktop::Deliver(owner.MouseMove, MouseButtons(e), ShiftState(e->modifiers()), x, y);
      return true;
    case QEvent::MouseButtonPress:
      desktop::Deliver(owner.MouseDown, MouseButtons(e), ShiftState(e->modifiers()), x, y);
      return true;
    case QEvent::MouseButtonRelease:
      if (e->button() == Qt::LeftButton) desktop::Deliver(owner.Click);
      return true;
    default:
      return false;
  }
}

Qt::CursorShape CursorOf(MousePointer p) {
  return p == MousePointer::Icon ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

// --- windows ---

class FormWidget final : public QWidget {
 public:
  explicit FormWidget(Form& form)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), form_(form) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(0, 0, PixmapOf(form_.Picture()));
  }
  void mouseMoveEvent(QMouseEvent* e) override { ForwardMouse(form_, e); }
  void mousePressEvent(QMouseEvent* e) override { ForwardMouse(form_, e); }
  void mouseReleaseEvent(QMouseEvent* e) override { ForwardMouse(form_, e); }
  void closeEvent(QCloseEvent* e) override {
    desktop::NoteActivity();
    // Our own peer teardown closes the widget too: only an outside request asks the form.
    if (closingFromForm_ || form_.RequestClose())
      e->accept();
    else
      e->ignore();
  }

 public:
  bool closingFromForm_ = false;

 private:
  Form& form_;
};

class WindowPeer final : public platform::FormPeer {
 public:
  explicit WindowPeer(Form& form) : form_(form), widget_(new FormWidget(form)) { Update(); }
  ~WindowPeer() override {
    widget_->closingFromForm_ = true;
    delete widget_;
  }

  void Update() override {
    widget_->setWindowTitle(ToQString(form_.Caption()));
    if (!form_.Icon().Empty()) widget_->setWindowIcon(QIcon(PixmapOf(form_.Icon())));
    const double tx = Screen::TwipsPerPixelX();
    const double ty = Screen::TwipsPerPixelY();
    const QSize size(ToPixels(form_.Width(), tx), ToPixels(form_.Height(), ty));
    if (widget_->size() != size || widget_->minimumSize() != size) widget_->setFixedSize(size);
    const QPoint place(ToPixels(form_.Left(), tx), ToPixels(form_.Top(), ty));
    if (widget_->pos() != place) widget_->move(place);
    // Changing the flag re-creates the native window: show it again if it was up.
    if (widget_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != form_.Topmost()) {
      const bool shown = widget_->isVisible();
      widget_->setWindowFlag(Qt::WindowStaysOnTopHint, form_.Topmost());
      if (shown && form_.Visible()) {
        widget_->show();
        widget_->activateWindow();
      }
    }
    if (widget_->isVisible() != form_.Visible()) widget_->setVisible(form_.Visible());
    widget_->update();
  }
  void Refresh() override { widget_->repaint(); }

  QWidget* Widget() const { return widget_; }

 private:
  Form& form_;
  FormWidget* widget_;
};

// --- controls ---

// Places a control's widget and keeps its common properties.
void ApplyCommon(QWidget& w, const Control& c) {
  w.setGeometry(c.Left(), c.Top(), c.Width(), c.Height());
  w.setEnabled(c.Enabled());
  w.setCursor(CursorOf(c.Pointer()));
  w.setVisible(c.Visible() && c.Parent().Loaded());
}

class PictureWidget final : public QWidget {
 public:
  PictureWidget(PictureBox& box, QWidget* parent) : QWidget(parent), box_(box) {
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (box_.Picture().Empty())
      painter.fillRect(rect(), ToQColor(box_.BackColor()));
    else
      painter.drawPixmap(0, 0, PixmapOf(box_.Picture()));
  }
  void mouseMoveEvent(QMouseEvent* e) override { ForwardMouse(box_, e); }
  void mousePressEvent(QMouseEvent* e) override { ForwardMouse(box_, e); }
  void mouseReleaseEvent(QMouseEvent* e) override { ForwardMouse(box_, e); }

 private:
  PictureBox& box_;
};

template <typename WidgetT>
class WidgetPeer : public ControlPeer {
 public:
  explicit WidgetPeer(WidgetT* widget) : widget_(widget) {}
  ~WidgetPeer() override { delete widget_; }
  void SetFocus() override { widget_->setFocus(Qt::OtherFocusReason); }

 protected:
  WidgetT* widget_;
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
    widget_->update();
  }

 private:
  PictureBox& box_;
};

class LineEdit final : public QLineEdit {
 public:
  LineEdit(TextBox& box, QWidget* parent) : QLineEdit(parent), box_(box) {
    setFrame(false);
    connect(this, &QLineEdit::textEdited,
            [this](const QString& text) { box_.TextEdited(text.toStdString()); });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const QString text = e->text();
    if (box_.KeyPress && text.size() == 1) {
      Integer key = static_cast<Integer>(text.at(0).unicode() <= 0x7FFF ? text.at(0).unicode() : 0);
      if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) key = 13;
      desktop::Deliver(box_.KeyPress, key);
      if (key == 0) return;  // the handler swallowed it
    }
    QLineEdit::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    desktop::Deliver(box_.GotFocus);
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

class LabelWidget final : public QLabel {
 public:
  LabelWidget(Label& label, QWidget* parent) : QLabel(parent), label_(label) {
    setMouseTracking(true);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override { ForwardMouse(label_, e); }
  void mousePressEvent(QMouseEvent* e) override { ForwardMouse(label_, e); }
  void mouseReleaseEvent(QMouseEvent* e) override { ForwardMouse(label_, e); }

 private:
  Label& label_;
};

class LabelPeer final : public WidgetPeer<LabelWidget> {
 public:
  LabelPeer(Label& label, QWidget* parent)
      : WidgetPeer(new LabelWidget(label, parent)), label_(label) {
    Update();
  }
  void Update() override {
    QFont font(ToQString(label_.Font().Name));
    font.setPointSizeF(label_.Font().Size);
    widget_->setFont(font);
    widget_->setAttribute(Qt::WA_TranslucentBackground, label_.Transparent());
    widget_->setStyleSheet(
        QString("color: %1; background: transparent;").arg(ToQColor(label_.ForeColor()).name()));
    widget_->setText(ToQString(label_.Caption()));
    ApplyCommon(*widget_, label_);
    if (label_.AutoSize()) widget_->adjustSize();
  }

 private:
  Label& label_;
};

class TimerPeer final : public ControlPeer {
 public:
  explicit TimerPeer(TimerControl& timer) : timer_(timer) {
    QObject::connect(&qtimer_, &QTimer::timeout, [this] { Tick(); });
    Update();
  }
  ~TimerPeer() override { desktop::CancelWake(this); }

  void Update() override {
    desktop::CancelWake(this);
    const bool run = timer_.Enabled() && timer_.Interval() > 0 && static_cast<bool>(timer_.Timer);
    if (!run) {
      qtimer_.stop();
      return;
    }
    qtimer_.setTimerType(timer_.Interval() < 20 ? Qt::PreciseTimer : Qt::CoarseTimer);
    if (!qtimer_.isActive() || qtimer_.interval() != timer_.Interval())
      qtimer_.start(timer_.Interval());
  }

 private:
  void Tick() {
    if (!timer_.IdleWhileCursorRests()) {
      desktop::Deliver(timer_.Timer);
      return;
    }
    const auto motions = desktop::PointerMotions();
    const auto activity = desktop::Activity();
    Raise(timer_.Timer);
    // Nothing moved or happened since the last tick, which saw the cursor where it is now:
    // every further tick would find the same, so rest until the pointer or the program stirs.
    const bool quiet = motions == motionsAtLastTick_ && activity == activityAtLastTick_;
    motionsAtLastTick_ = motions;
    activityAtLastTick_ = desktop::Activity();
    if (quiet && qtimer_.isActive() && desktop::WatchPointer()) {
      qtimer_.stop();
      desktop::WakeOnActivity(this, [this] { Update(); });
    }
  }

  TimerControl& timer_;
  QTimer qtimer_;
  std::uint64_t motionsAtLastTick_ = ~0ull;
  std::uint64_t activityAtLastTick_ = ~0ull;
};

// Controls with nothing to show on the desktop yet.
class NullPeer final : public ControlPeer {
 public:
  void Update() override {}
};

}  // namespace

namespace backend {

std::unique_ptr<platform::FormPeer> CreateFormPeer(Form& form) {
  return std::make_unique<WindowPeer>(form);
}

std::unique_ptr<ControlPeer> CreateControlPeer(Control& control, platform::FormPeer& parent) {
  QWidget* window = static_cast<WindowPeer&>(parent).Widget();
  switch (control.Kind()) {
    case ControlKind::PictureBox:
      return std::make_unique<PicturePeer>(static_cast<PictureBox&>(control), window);
    case ControlKind::TextBox:
      return std::make_unique<TextPeer>(static_cast<TextBox&>(control), window);
    case ControlKind::Label:
      return std::make_unique<LabelPeer>(static_cast<Label&>(control), window);
    case ControlKind::Timer:
      return std::make_unique<TimerPeer>(static_cast<TimerControl&>(control));
    case ControlKind::Player:
      return desktop::CreatePlayer();
    case ControlKind::ComboBox:
      break;
  }
  return std::make_unique<NullPeer>();
}

}  // namespace backend
}  // namespace platform
