// The history list: its own frameless window under the search field, which never takes the
// keyboard away from the field. While it shows, Up and Down walk it and Enter picks. The
// combo box itself is never shown.
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>

#include "platform/desktop/Qt.h"

namespace platform::desktop {
namespace {

class ListWindow final : public QListWidget {
 public:
  ListWindow() : QListWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
  }
};

class ComboPeer final : public ControlPeer, public QObject {
 public:
  ComboPeer(ComboBox& combo, QWidget* window) : combo_(combo), window_(window) {
    QObject::connect(&list_, &QListWidget::itemClicked,
                     [this](QListWidgetItem* item) { Pick(list_.row(item)); });
    QObject::connect(list_.verticalScrollBar(), &QScrollBar::valueChanged,
                     [this] { Deliver(combo_.Scroll); });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState s) {
                       if (s != Qt::ApplicationActive) Close();
                     });
    Update();
  }
  ~ComboPeer() override { qApp->removeEventFilter(this); }

  // Called for every item a history load adds: the list widget catches up once, after the
  // handler (or at once when the list is to show), so loading n items costs O(n), not O(n²).
  void Update() override {
    ApplyLooks();
    const bool show = combo_.DroppedDown() && combo_.ListCount() > 0 && window_->isVisible();
    if (show || list_.isVisible()) {
      SyncItems();
    } else if (!syncPosted_) {
      syncPosted_ = true;
      QMetaObject::invokeMethod(
          this, [this] { SyncItems(); }, Qt::QueuedConnection);
    }
    if (show) {
      const int rows = std::min(8, combo_.ListCount());
      const int rowHeight = std::max(list_.sizeHintForRow(0), 1);
      list_.setGeometry(QRect(window_->mapToGlobal(QPoint(combo_.Left(), combo_.Top())),
                              QSize(combo_.Width(), rows * rowHeight + 2 * list_.frameWidth())));
    }
    if (show == list_.isVisible()) return;
    list_.setVisible(show);
    list_.setCurrentRow(-1);
    if (show)
      qApp->installEventFilter(this);
    else
      qApp->removeEventFilter(this);
  }

 protected:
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
        list_.setCurrentRow(std::min(row + 1, list_.count() - 1));
        return true;
      case Qt::Key_Up:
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
  // The items the list widget lacks: all of them after a Clear, else only the new tail.
  void SyncItems() {
    syncPosted_ = false;
    const auto& items = combo_.List();
    if (generation_ != combo_.ListGeneration() || shown_ > items.size()) {
      list_.clear();
      shown_ = 0;
      generation_ = combo_.ListGeneration();
    }
    if (shown_ == items.size()) return;
    QStringList tail;
    tail.reserve(static_cast<qsizetype>(items.size() - shown_));
    for (std::size_t i = shown_; i < items.size(); ++i) tail.append(ToQString(items[i]));
    list_.addItems(tail);
    shown_ = items.size();
  }

  // Only what changed: setting a font or palette makes Qt lay out every item again.
  void ApplyLooks() {
    if (combo_.Font().Name != font_.Name || combo_.Font().Size != font_.Size) {
      font_ = combo_.Font();
      QFont font(ToQString(font_.Name));
      font.setPointSizeF(font_.Size);
      list_.setFont(font);
    }
    if (combo_.BackColor() != back_ || combo_.ForeColor() != fore_) {
      back_ = combo_.BackColor();
      fore_ = combo_.ForeColor();
      QPalette palette = list_.palette();
      palette.setColor(QPalette::Base, ToQColor(back_));
      palette.setColor(QPalette::Text, ToQColor(fore_));
      list_.setPalette(palette);
    }
    if (combo_.Pointer() != pointer_) {
      pointer_ = combo_.Pointer();
      list_.setCursor(CursorOf(pointer_));
    }
  }

  void Pick(int row) {
    if (row < 0 || row >= combo_.ListCount()) return;
    combo_.SetText(combo_.List()[static_cast<std::size_t>(row)]);
    combo_.SetDroppedDown(false);
    Deliver(combo_.Click);
  }
  void Close() {
    if (combo_.DroppedDown()) combo_.SetDroppedDown(false);
  }

  ComboBox& combo_;
  QWidget* window_;
  ListWindow list_;
  std::uint64_t generation_ = ~0ull;
  std::size_t shown_ = 0;
  bool syncPosted_ = false;
  platform::Font font_{"", -1, 0};
  OleColor back_ = ~0u;
  OleColor fore_ = ~0u;
  MousePointer pointer_ = static_cast<MousePointer>(-1);
};

}  // namespace

std::unique_ptr<ControlPeer> CreateComboBoxPeer(ComboBox& combo, QWidget* window) {
  return std::make_unique<ComboPeer>(combo, window);
}

}  // namespace platform::desktop
