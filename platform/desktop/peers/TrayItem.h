// The notification-area icon as a StatusNotifierItem of the widget's own on the session bus.
// The toolkit's item drops the point the tray host names with each click; this one hands it
// on, so the menu opens at the tray even where the pointer the program sees is stale (an X
// program in a Wayland session sees the pointer only over X windows).
#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

namespace platform::desktop {

class TrayItem {
 public:
  enum class Click { Primary, Middle, Context };
  using Clicked = std::function<void(Click, QPoint)>;

  // Null where no tray host watches for items on the session bus.
  static std::unique_ptr<TrayItem> Offer(Clicked clicked);

  virtual ~TrayItem() = default;
  virtual void SetIcon(const QIcon& icon) = 0;
  virtual void SetTip(const QString& tip) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool Shown() const = 0;
};

}  // namespace platform::desktop
