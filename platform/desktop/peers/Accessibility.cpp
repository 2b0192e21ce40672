// What assistive technology and other languages see of the desktop: clickable pictures are
// buttons that a screen reader can press, and the toolkit's own words (a message box's
// buttons) follow the system's language.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QTranslator>

#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

constexpr char kPressable[] = "vindaroPressable";

bool Pressable(const QObject* object) {
  return object->property(kPressable).toBool();
}

// A picture box's plain widget, or a label that takes clicks: a button while it takes clicks
// (asked each time, as the property may come after the interface), pressed by a click in its
// middle.
class ControlInterface final : public QAccessibleWidget {
 public:
  explicit ControlInterface(QWidget* widget) : QAccessibleWidget(widget) {}

  QAccessible::Role role() const override {
    return Pressable(object()) ? QAccessible::Button : QAccessibleWidget::role();
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (Pressable(object())) names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& action) override {
    if (action != pressAction() || !Pressable(object())) return QAccessibleWidget::doAction(action);
    QWidget* w = widget();
    if (!w->isEnabled() || !w->isVisible()) return;
    const QPointF middle = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(middle);
    QMouseEvent press(QEvent::MouseButtonPress, middle, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
  }
};

QAccessibleInterface* ControlFactory(const QString&, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  // Plain widgets only, and labels that take clicks: Qt's own widgets keep their interfaces.
  const QMetaObject* type = object->metaObject();
  if (type == &QWidget::staticMetaObject ||
      (type == &QLabel::staticMetaObject && Pressable(object)))
    return new ControlInterface(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

void ExposeAsButton(QWidget& w) {
  if (!w.property(kPressable).toBool()) w.setProperty(kPressable, true);
}

void SetUpAccessibilityAndLanguage(QApplication& app) {
  QAccessible::installFactory(ControlFactory);
  // Qt's own texts in the system's language; the program's own texts stay as they are.
  auto* translator = new QTranslator(&app);
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace platform::desktop
