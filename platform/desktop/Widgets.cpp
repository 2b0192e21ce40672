// Desktop peers: each window and control mirrored onto a Qt widget.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <map>

#include "platform/Backend.h"
#include "platform/Runtime.h"
#include "platform/desktop/Activity.h"
#include "platform/desktop/Player.h"

namespace platform {
namespace {

// Mirrors the program's forms and controls onto live Qt widgets. The two factories at the end
// create a peer for each object. Most peers here call Update from their constructor to copy the
// object's state onto the widget, and Update may run again at any time, so its costly or
// disruptive steps are skipped when nothing changed. Input travels the other way: widget events
// are turned into button, shift and character codes and handed to the object's handlers. Peers
// keep references to their objects, so each object must outlive its peer, and a form's peer must
// exist before those of its controls.
QColor ToQColor(OleColor c) {
  // Red sits in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue. Bits above the low
  // 24 are ignored.
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString ToQString(const std::string& text) {
  // The length is passed along, so a zero byte inside the text does not cut it short.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int ToPixels(double twips, double twipsPerPixel) {
  // Rounding, not truncation, lets a position that moveEvent stored as pixels times twips come
  // back as the same pixel. At 15 twips per pixel, 1000 twips is 66.67 and becomes 67.
  return static_cast<int>(std::nearbyint(twips / twipsPerPixel));
}

// Pictures are decoded once; resources live for the whole run.
const QPixmap& PixmapOf(const StdPicture& picture) {
  // Keyed by the address of the encoded bytes, so an address must keep meaning the same picture.
  // Map entries stay put as others are added, which keeps the returned references valid.
  static std::map<const std::uint8_t*, QPixmap> cache;
  static const QPixmap none;
  if (picture.Empty()) return none;
  auto bytes = picture.Bytes();
  auto [it, added] = cache.try_emplace(bytes.data());
  // A failed decode leaves a null pixmap in the cache: it draws nothing and is not tried again.
  if (added) it->second.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "PNG");
  return it->second;
}

// Builds a bit mask, so left and right held together give 1 + 2 = 3.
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

// Also a bit mask: Shift with Alt gives 1 + 4 = 5.
Integer ShiftState(Qt::KeyboardModifiers m) {
  Integer s = 0;
  if (m & Qt::ShiftModifier) s |= 1;
  if (m & Qt::ControlModifier) s |= 2;
  if (m & Qt::AltModifier) s |= 4;
  return s;
}

// Mouse events of a window or control, in pixels of that widget.
template <typename Owner>
bool ForwardMouse(Owner& owner, const QWidget& ownerWidget, QMouseEvent* e) {
  const auto x = static_cast<float>(e->position().x());
  const auto y = static_cast<float>(e->position().y());
  switch (e->type()) {
    // Moves arrive with no button held as well, because the widgets turn mouse tracking on; the
    // button mask is then 0.
    case QEvent::MouseMove:
      desktop::Deliver(owner.MouseMove, MouseButtons(e), ShiftState(e->modifiers()), x, y);
      return true;
    case QEvent::MouseButtonPress:
      desktop::Deliver(owner.MouseDown, MouseButtons(e), ShiftState(e->modifiers()), x, y);
      return true;
    // Qt keeps sending the mouse to the pressed widget until release, even outside it, hence the
    // bounds test: on a control 100 pixels wide, letting go at x = 120 is no click.
    case QEvent::MouseButtonRelease:
      // A click is a press and a release on the same control.
      if (e->button() == Qt::LeftButton && ownerWidget.rect().contains(e->position().toPoint()))
        desktop::Deliver(owner.Click);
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
    // Qt will not clear the background first, so paintEvent has to cover every pixel. That is why
    // it fills with black before drawing a picture that may be smaller than the window.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(0, 0, PixmapOf(form_.Picture()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // The distance is horizontal plus vertical travel, so one pixel right and one down is already
    // enough to start the move.
    if (movePending_ && (e->buttons() & Qt::LeftButton) &&
        (QCursor::pos() - pressedAt_).manhattanLength() >= 2) {
      movePending_ = false;
      // The system move is tried first; dragging_ is set only when there is no native window or
      // the request is refused, and the branch below then moves the window by hand.
      if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) dragging_ = true;
    }
    // Keeps the grabbed point under the cursor. Pressed at (110, 60) with the window at (100, 50),
    // the offset is (10, 10), so a cursor at (150, 90) puts the window at (140, 80). While a move
    // is merely pending, the form hears nothing.
    if (dragging_)
      move(QCursor::pos() - dragOffset_);
    else if (!movePending_)
      ForwardMouse(form_, *this, e);
  }
  void mousePressEvent(QMouseEvent* e) override { ForwardMouse(form_, *this, e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Read before the flags are cleared, so the release that ends a drag, or a press that never
    // moved far enough, does not reach the form as a click.
    const bool moving = dragging_ || movePending_;
    dragging_ = movePending_ = false;  // the move ends with the button
    if (!moving) ForwardMouse(form_, *this, e);
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    // The form keeps its place in twips. Update compares whole pixels before moving, so a position
    // reported here does not make it move the window again.
    form_.Placed(pos().x() * Screen::TwipsPerPixelX(), pos().y() * Screen::TwipsPerPixelY());
  }
  void closeEvent(QCloseEvent* e) override {
    desktop::NoteActivity();
    // Our own peer teardown closes the widget too: only an outside request asks the form.
    if (closingFromForm_ || form_.RequestClose())
      e->accept();
    else
      e->ignore();
  }

 public:
  // The window follows the mouse until the button is released: moved by the window manager,
  // or by us where there is none. Only a press that really moves starts it: a window manager
  // told to move on a click whose release it never sees would keep moving the window.
  void BeginMove() {
    // This only arms the move; mouseMoveEvent starts it. Positions are global because widget
    // coordinates would shift as the window itself moves.
    movePending_ = true;
    pressedAt_ = QCursor::pos();
    dragOffset_ = pressedAt_ - pos();
  }

  // Set by WindowPeer's destructor just before it deletes the widget.
  bool closingFromForm_ = false;

 private:
  Form& form_;
  bool movePending_ = false;
  bool dragging_ = false;
  QPoint pressedAt_;
  QPoint dragOffset_;
};

class WindowPeer final : public platform::FormPeer {
 public:
  explicit WindowPeer(Form& form) : form_(form), widget_(new FormWidget(form)) { Update(); }
  // The widget has no Qt parent, so the peer must delete it. Control widgets are its children and
  // would go with it, so control peers have to be destroyed first.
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
    // The minimum size is tested too, because a widget can already have the right size without
    // being fixed to it.
    if (widget_->size() != size || widget_->minimumSize() != size) widget_->setFixedSize(size);
    const QPoint place(ToPixels(form_.Left(), tx), ToPixels(form_.Top(), ty));
    if (widget_->pos() != place) widget_->move(place);
    // Changing the flag re-creates the native window: show it again if it was up.
    if (widget_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != form_.Topmost()) {
      // Must be read before the flag changes, since setting a window flag hides the widget.
      const bool shown = widget_->isVisible();
      widget_->setWindowFlag(Qt::WindowStaysOnTopHint, form_.Topmost());
      if (shown && form_.Visible()) {
        widget_->show();
        widget_->activateWindow();
      }
    }
    // Comes after size, place and flags, so a window being shown appears where it belongs.
    if (widget_->isVisible() != form_.Visible()) widget_->setVisible(form_.Visible());
    widget_->update();
  }
  // Paints at once, whereas the update() call in Update waits for the event loop.
  void Refresh() override { widget_->repaint(); }
  void BeginMove() override { widget_->BeginMove(); }

  QWidget* Widget() const { return widget_; }

 private:
  Form& form_;
  FormWidget* widget_;
};

// --- controls ---

// Places a control's widget and keeps its common properties.
void ApplyCommon(QWidget& w, const Control& c) {
  // Control coordinates are already pixels within the window, unlike a form's, which are twips.
  w.setGeometry(c.Left(), c.Top(), c.Width(), c.Height());
  w.setEnabled(c.Enabled());
  w.setCursor(CursorOf(c.Pointer()));
  // A control of a form that is not loaded stays hidden whatever its own Visible says.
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
    // A picture is drawn unscaled from the top left corner; where it does not reach, the window
    // behind shows through.
    if (box_.Picture().Empty())
      painter.fillRect(rect(), ToQColor(box_.BackColor()));
    else
      painter.drawPixmap(0, 0, PixmapOf(box_.Picture()));
  }
  // The base class is not called, so the event stays accepted and does not travel on to the form
  // underneath.
  void mouseMoveEvent(QMouseEvent* e) override { ForwardMouse(box_, *this, e); }
  void mousePressEvent(QMouseEvent* e) override { ForwardMouse(box_, *this, e); }
  void mouseReleaseEvent(QMouseEvent* e) override { ForwardMouse(box_, *this, e); }

 private:
  PictureBox& box_;
};

// Owns a widget that also has a Qt parent. Deleting it here detaches it from the window, which
// only works while the window still exists.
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
    // A click on a picture takes the keyboard focus, so a text box being edited loses it.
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
    // textEdited fires for the user's edits but not for setText, so text written by Update does
    // not come back as typing.
    connect(this, &QLineEdit::textEdited,
            [this](const QString& text) { box_.TextEdited(text.toStdString()); });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const QString text = e->text();
    // Keys that yield no single character, such as the arrows, skip the handler and go straight to
    // Qt.
    if (box_.KeyPress && text.size() == 1) {
      // The character's code in 16 bits: never 0, so a handler's 0 alone means "swallowed".
      Integer key = static_cast<Integer>(text.at(0).unicode());
      if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) key = 13;
      // The handler can change key, but only 0 has an effect here: any other value lets the
      // original event through unchanged.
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
    // setText moves the cursor to the end and drops the undo history, so it must not run when the
    // text already matches, as it does after typing.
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
  void mouseMoveEvent(QMouseEvent* e) override { ForwardMouse(label_, *this, e); }
  void mousePressEvent(QMouseEvent* e) override { ForwardMouse(label_, *this, e); }
  void mouseReleaseEvent(QMouseEvent* e) override { ForwardMouse(label_, *this, e); }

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
    // Has to follow the font, the text and ApplyCommon: the size is measured from the first two,
    // and ApplyCommon would overwrite it.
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
  // The wake callback captures this, so it must be withdrawn before the peer goes.
  ~TimerPeer() override { desktop::CancelWake(this); }

  void Update() override {
    // Whatever follows either stops the timer or sets it running, so a wake left from an earlier
    // rest is no longer wanted.
    desktop::CancelWake(this);
    const bool run = timer_.Enabled() && timer_.Interval() > 0 && static_cast<bool>(timer_.Timer);
    if (!run) {
      qtimer_.stop();
      return;
    }
    qtimer_.setTimerType(timer_.Interval() < 20 ? Qt::PreciseTimer : Qt::CoarseTimer);
    // start() begins the interval afresh. Without this test, calling Update every 50 ms on a 100
    // ms timer would keep it from ever firing.
    if (!qtimer_.isActive() || qtimer_.interval() != timer_.Interval())
      qtimer_.start(timer_.Interval());
  }

 private:
  void Tick() {
    if (!timer_.IdleWhileCursorRests()) {
      desktop::Deliver(timer_.Timer);
      return;
    }
    // Motions are sampled before the handler runs, so a pointer movement during it still counts as
    // news at the next tick.
    const auto motions = desktop::PointerMotions();
    const auto activity = desktop::Activity();
    Raise(timer_.Timer);
    // Nothing moved or happened since the last tick, which saw the cursor where it is now:
    // every further tick would find the same, so rest until the pointer or the program stirs.
    const bool quiet = motions == motionsAtLastTick_ && activity == activityAtLastTick_;
    motionsAtLastTick_ = motions;
    // Read again after the handler, so activity it caused itself does not keep the timer awake.
    activityAtLastTick_ = desktop::Activity();
    // The handler may have stopped the timer, hence isActive. WatchPointer comes last, so it is
    // asked only when a rest is due; if it returns false, ticking goes on.
    if (quiet && qtimer_.isActive() && desktop::WatchPointer()) {
      qtimer_.stop();
      desktop::WakeOnActivity(this, [this] {
        Update();
        // Sample at once, from the event loop: by the next tick the pointer may have moved on.
        QTimer::singleShot(0, &qtimer_, [this] {
          // The timer may have been stopped in between. As qtimer_ is the context object, the call
          // is dropped altogether if the peer is destroyed first.
          if (qtimer_.isActive()) Tick();
        });
      });
    }
  }

  TimerControl& timer_;
  QTimer qtimer_;
  // Starting with all bits set keeps the first tick from passing as quiet.
  std::uint64_t motionsAtLastTick_ = ~0ull;
  std::uint64_t activityAtLastTick_ = ~0ull;
};

// The history list: its own frameless window under the search field, which never takes the
// keyboard away from the field. While it shows, Up and Down walk it and Enter picks.
class ListWindow final : public QListWidget {
 public:
  ListWindow() : QListWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets Qt measure a single row, in keeping with ComboPeer, which sizes the window from row 0.
    setUniformItemSizes(true);
  }
};

// Being a QObject lets it filter the application's events and makes Qt drop the application state
// connection when it is destroyed.
class ComboPeer final : public ControlPeer, public QObject {
 public:
  ComboPeer(ComboBox& combo, QWidget* window) : combo_(combo), window_(window) {
    QObject::connect(&list_, &QListWidget::itemClicked,
                     [this](QListWidgetItem* item) { Pick(list_.row(item)); });
    QObject::connect(list_.verticalScrollBar(), &QScrollBar::valueChanged,
                     [this] { desktop::Deliver(combo_.Scroll); });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState s) {
                       if (s != Qt::ApplicationActive) Close();
                     });
    Update();
  }
  ~ComboPeer() override { qApp->removeEventFilter(this); }

  void Update() override {
    const auto& items = combo_.List();
    bool same = list_.count() == static_cast<int>(items.size());
    // The rows are compared first because refilling the list would lose its highlighted row and
    // scroll position.
    for (int i = 0; same && i < list_.count(); ++i)
      same = list_.item(i)->text() == ToQString(items[static_cast<std::size_t>(i)]);
    if (!same) {
      list_.clear();
      for (const auto& item : items) list_.addItem(ToQString(item));
    }
    QFont font(ToQString(combo_.Font().Name));
    font.setPointSizeF(combo_.Font().Size);
    list_.setFont(font);
    QPalette palette = list_.palette();
    palette.setColor(QPalette::Base, ToQColor(combo_.BackColor()));
    palette.setColor(QPalette::Text, ToQColor(combo_.ForeColor()));
    list_.setPalette(palette);
    list_.setCursor(CursorOf(combo_.Pointer()));

    const bool show = combo_.DroppedDown() && !items.empty() && window_->isVisible();
    if (show) {
      // At most eight rows show and the rest scroll. With rows of 18 pixels and a frame of 1,
      // twelve items give 8 * 18 + 2 = 146 pixels, three give 56.
      const int rows = std::min<int>(8, static_cast<int>(items.size()));
      const int rowHeight = std::max(list_.sizeHintForRow(0), 1);
      // The list is a window of its own, so the combo's place has to be turned into screen
      // coordinates.
      list_.setGeometry(QRect(window_->mapToGlobal(QPoint(combo_.Left(), combo_.Top())),
                              QSize(combo_.Width(), rows * rowHeight + 2 * list_.frameWidth())));
    }
    // Past this point the list is opening or closing. An Update while it stays open must not reset
    // the row the user has walked to.
    if (show == list_.isVisible()) return;
    list_.setVisible(show);
    // No row is chosen at first, so Enter still goes to the field until an arrow key or a click
    // picks one.
    list_.setCurrentRow(-1);
    if (show)
      qApp->installEventFilter(this);
    else
      qApp->removeEventFilter(this);
  }

 protected:
  // Sees the events of the whole application while the list is open. Returning true consumes an
  // event; false passes it on, so a press that closes the list still reaches its target.
  bool eventFilter(QObject* target, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(target);
    if (event->type() == QEvent::MouseButtonPress && widget != nullptr &&
        widget->window() != &list_) {
      // A press elsewhere closes the list, as it would a system drop-down; but not the press
      // that has just given a text field the keyboard and so dropped the list.
      const bool intoTextField =
          widget == QApplication::focusWidget() && widget->testAttribute(Qt::WA_InputMethodEnabled);
      if (!intoTextField) Close();
      return false;
    }
    if (event->type() != QEvent::KeyPress || widget == nullptr || widget->window() != window_)
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int row = list_.currentRow();
    switch (key->key()) {
      case Qt::Key_Down:
        // From no selection, -1, this goes to row 0; on the last of five rows, min(5, 4) stays at
        // 4.
        list_.setCurrentRow(std::min(row + 1, list_.count() - 1));
        return true;
      case Qt::Key_Up:
        // Up with nothing chosen gives max(-2, 0), so it also lands on the first row.
        list_.setCurrentRow(std::max(row - 1, 0));
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (row < 0) return false;  // nothing chosen: Enter belongs to the field
        Pick(row);
        return true;
      default:
        return false;
    }
  }

 private:
  void Pick(int row) {
    if (row < 0 || row >= combo_.ListCount()) return;
    // The text is set and the list marked closed before Click is delivered, so the handler already
    // sees the outcome of the choice.
    combo_.SetText(combo_.List()[static_cast<std::size_t>(row)]);
    combo_.SetDroppedDown(false);
    desktop::Deliver(combo_.Click);
  }
  void Close() {
    if (combo_.DroppedDown()) combo_.SetDroppedDown(false);
  }

  ComboBox& combo_;
  // Borrowed from the form's peer, which must outlive this one.
  QWidget* window_;
  ListWindow list_;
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
  // The cast is unchecked: parent must be a peer made by CreateFormPeer. Likewise, Kind must match
  // the control's real type in the cases below.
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
      return std::make_unique<ComboPeer>(static_cast<ComboBox&>(control), window);
  }
  // A kind without a case still gets a peer, so the caller can use it without testing for null.
  return std::make_unique<NullPeer>();
}

}  // namespace backend
}  // namespace platform
