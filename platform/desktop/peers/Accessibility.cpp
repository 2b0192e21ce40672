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
#include <algorithm>

#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

constexpr char kPressable[] = "vindaroPressable";
constexpr char kValue[] = "vindaroValue";

bool Pressable(const QObject* object) {
  return object->property(kPressable).toBool();
}
bool IsSlider(const QObject* object) {
  return object->property(kValue).isValid();
}

// A press and release of the left button at `at`, in the widget's pixels.
void ClickAt(QWidget* w, QPointF at) {
  const QPointF global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QCoreApplication::sendEvent(w, &release);
}

// A picture box's plain widget, or a label that takes clicks: a button while it takes clicks
// (asked each time, as the property may come after the interface), pressed by a click in its
// middle.
class ControlInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ControlInterface(QWidget* widget) : QAccessibleWidget(widget) {}

  QAccessible::Role role() const override {
    if (IsSlider(object())) return QAccessible::Slider;
    return Pressable(object()) ? QAccessible::Button : QAccessibleWidget::role();
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface && IsSlider(object()))
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value && IsSlider(object()))
      return QStringLiteral("%1%").arg(object()->property(kValue).toInt());
    return QAccessibleWidget::text(t);
  }

  // A slider's value, in per cent; set, it is a press at that point, as a hand would set it.
  QVariant currentValue() const override { return object()->property(kValue).toInt(); }
  void setCurrentValue(const QVariant& value) override {
    QWidget* w = widget();
    if (!IsSlider(w) || !w->isEnabled() || !w->isVisible()) return;
    const double share = std::clamp(value.toDouble(), 0.0, 100.0) / 100.0;
    ClickAt(w, QPointF(share * w->width(), w->height() / 2.0));
  }
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (Pressable(object())) names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& action) override {
    if (action != pressAction() || !Pressable(object())) return QAccessibleWidget::doAction(action);
    QWidget* w = widget();
    if (!w->isEnabled() || !w->isVisible()) return;
    ClickAt(w, QRectF(w->rect()).center());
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

void ExposeValue(QWidget& w, int value) {
  const QVariant now = value >= 0 ? QVariant(value) : QVariant();
  if (w.property(kValue) == now) return;
  w.setProperty(kValue, now);
  if (value >= 0 && QAccessible::isActive()) {
    QAccessibleValueChangeEvent changed(&w, value);
    QAccessible::updateAccessibility(&changed);
  }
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
