// The history list: a pop-up under the search field, which never takes the keyboard away from
// the field. While it shows, Up and Down walk it and Enter picks. The
// combo box itself is never shown.
#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/desktop/peers/Player.h"
#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

// The combo box's own items, read in place: a row's text is made only when it is shown, so a
// history of any length costs the list nothing to load.
class ItemsModel final : public QAbstractListModel {
 public:
  explicit ItemsModel(const ComboBox& combo) : combo_(combo) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : rows_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= rows_ ||
        static_cast<std::size_t>(index.row()) >= combo_.List().size())
      return {};
    return ToQString(combo_.List()[static_cast<std::size_t>(index.row())]);
  }
  // The items after a Clear, or only the new tail.
  void Sync(bool cleared) {
    const int rows = combo_.ListCount();
    if (cleared || rows < rows_) {
      beginResetModel();
      rows_ = rows;
      endResetModel();
    } else if (rows > rows_) {
      beginInsertRows({}, rows_, rows - 1);
      rows_ = rows;
      endInsertRows();
    }
  }

 private:
  const ComboBox& combo_;
  int rows_ = 0;
};

class ListWindow final : public QListView {
 public:
  explicit ListWindow(const ComboBox& combo) : QListView(nullptr), model(combo) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A pop-up that grabs nothing: on X an unmanaged window (no task bar or switcher lists
    // it), on Wayland a popup placed against the widget, which never takes the keyboard.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    // Rows are laid out a batch per turn of the event loop: a long history never freezes it.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
  }
  // A hidden list holds no model: it would lay out every row of a long history for nothing.
  void Attach(bool shown) {
    if (shown && QListView::model() != &model) setModel(&model);
    if (!shown && QListView::model() == &model) setModel(nullptr);
  }
  int count() const { return model.rowCount(); }
  int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  void setCurrentRow(int row) { setCurrentIndex(row < 0 ? QModelIndex() : model.index(row)); }

  ItemsModel model;
};

class ComboPeer;
std::vector<ComboPeer*> combos;  // the UI thread's only

class ComboPeer final : public ControlPeer, public QObject {
 public:
  ComboPeer(ComboBox& combo, QWidget* window) : combo_(combo), window_(window), list_(combo) {
    combos.push_back(this);
    QObject::connect(&list_, &QListView::clicked,
                     [this](const QModelIndex& index) { Pick(index.row()); });
    QObject::connect(list_.verticalScrollBar(), &QScrollBar::valueChanged,
                     [this] { Deliver(this, combo_.Scroll); });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState s) {
                       if (s != Qt::ApplicationActive) WhenFree(this, [this] { Close(); });
                     });
    if (onWayland_)
      QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { Update(); });
    Update();
  }
  ~ComboPeer() override {
    combos.erase(std::remove(combos.begin(), combos.end(), this), combos.end());
    DropHeld(this);
    qApp->removeEventFilter(this);
  }

  void Close() {
    if (combo_.DroppedDown()) combo_.SetDroppedDown(false);
  }

  // Called for every item a history load adds: the list catches up once, after the handler,
  // so loading n items costs O(n), not O(n²). Closing is at once: a search that follows a
  // pick must not run under an open list.
  void Update() override {
    ApplyLooks();
    if (!Wanted() && list_.isVisible()) Show(false);
    if (!applyPosted_) {
      applyPosted_ = true;
      QMetaObject::invokeMethod(
          this, [this] { Apply(); }, Qt::QueuedConnection);
    }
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
  // On Wayland only while the widget has the focus and no box of ours is up: a compositor
  // dismisses the popup of a window that has not, and sway 1.7 then ends the program for
  // answering the popup's configure.
  bool Wanted() const {
    return combo_.DroppedDown() && combo_.ListCount() > 0 && window_->isVisible() &&
           (!onWayland_ ||
            (window_->window()->isActiveWindow() && QApplication::activeModalWidget() == nullptr));
  }

  void Apply() {
    applyPosted_ = false;
    const bool cleared = generation_ != combo_.ListGeneration();
    generation_ = combo_.ListGeneration();
    list_.model.Sync(cleared);
    const bool show = Wanted();
    if (show) {
      list_.Attach(true);  // its rows measure the list
      const int rows = std::min(8, combo_.ListCount());
      const int rowHeight = std::max(list_.sizeHintForRow(0), 1);
      list_.setGeometry(QRect(window_->mapToGlobal(QPoint(combo_.Left(), combo_.Top())),
                              QSize(combo_.Width(), rows * rowHeight + 2 * list_.frameWidth())));
    }
    if (show != list_.isVisible()) Show(show);
  }

  void Show(bool show) {
    if (show) WarmPlayerOf(combo_.Parent());
    list_.Attach(show);
    // Tied to the widget before it maps: on Wayland only a window with a parent is a popup.
    if (show && window_->window()->windowHandle() != nullptr) {
      list_.winId();
      list_.windowHandle()->setTransientParent(window_->window()->windowHandle());
    }
    list_.setVisible(show);
    if (show) list_.raise();
    list_.setCurrentRow(-1);
    if (show)
      qApp->installEventFilter(this);
    else
      qApp->removeEventFilter(this);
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
    // The list is all of the combo box anyone sees: it carries its name and hint.
    const QString name = ToQString(combo_.AccessibleName());
    if (list_.accessibleName() != name) list_.setAccessibleName(name);
    const QString tip = ToQString(combo_.ToolTipText());
    if (list_.toolTip() != tip) {
      list_.setToolTip(tip);
      list_.setAccessibleDescription(tip);  // a list view does not offer its tooltip as one
    }
  }

  void Pick(int row) {
    if (row < 0 || row >= combo_.ListCount()) return;
    NoteActivity();
    WhenFree(this, [this, row] {  // the list may have changed by then
      if (row < 0 || row >= combo_.ListCount()) return;
      combo_.SetText(combo_.List()[static_cast<std::size_t>(row)]);
      combo_.SetDroppedDown(false);
      Raise(combo_.Click);
    });
  }
  ComboBox& combo_;
  QWidget* window_;
  const bool onWayland_ = QGuiApplication::platformName().startsWith("wayland");
  ListWindow list_;
  std::uint64_t generation_ = ~0ull;
  bool applyPosted_ = false;
  platform::Font font_{"", -1, 0};
  OleColor back_ = ~0u;
  OleColor fore_ = ~0u;
  MousePointer pointer_ = static_cast<MousePointer>(-1);
};

}  // namespace

void CloseDropDowns() {
  for (ComboPeer* combo : std::vector<ComboPeer*>(combos)) combo->Close();
}

std::unique_ptr<ControlPeer> CreateComboBoxPeer(ComboBox& combo, QWidget* window) {
  return std::make_unique<ComboPeer>(combo, window);
}

}  // namespace platform::desktop
