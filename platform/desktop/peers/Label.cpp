// A label: its caption in its font and colour, on a transparent background when asked.
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

class LabelWidget final : public QLabel {
 public:
  LabelWidget(Label& label, QWidget* parent) : QLabel(parent), label_(label) {
    // Before any change makes assistive technology take it for plain text.
    if (label.Click) ExposeAsButton(*this);
    setMouseTracking(true);
    setTextFormat(Qt::PlainText);  // a caption may come from a file or the network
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
    later_.setSingleShot(true);
    later_.setInterval(0);
    QObject::connect(&later_, &QTimer::timeout, widget_, [this] { Settle(); });
    Update();
  }
  // A hidden label's caption is measured and styled once the event loop runs, or as it shows:
  // measuring is the font's first shaping, which would hold up the window's first picture.
  void Update() override {
    if (!label_.Visible() || !label_.Parent().Loaded()) {
      ApplyCommon(*widget_, label_);
      later_.start();
      return;
    }
    Settle();
  }

 private:
  void Settle() {
    later_.stop();
    // A caption sized for its place keeps to it; one that outgrows it by far (a longer text
    // set at run time) makes the label grow instead.
    const QString caption = ToQString(label_.Caption());
    const QFont font = ToQFont(label_.Font());
    const int wanted = QFontMetrics(font).horizontalAdvance(caption);
    const bool keepsToItsPlace = label_.AutoSize() && wanted <= label_.Width() * 5 / 4;
    widget_->setFont(keepsToItsPlace ? FittingFont(label_.Font(), caption, label_.Width()) : font);
    widget_->setAttribute(Qt::WA_TranslucentBackground, label_.Transparent());
    // A transparent label's text shows on what the window put under it (a skin); an opaque
    // one's on its own background, so its text colour is fixed only with it.
    const bool foreFixed =
        !IsSystemColour(label_.ForeColor()) && (label_.Transparent() || label_.ColoursFixed());
    QString style =
        foreFixed ? QString("color: %1; ").arg(ToQColor(label_.ForeColor()).name()) : QString();
    style += label_.ColoursFixed() && !label_.Transparent()
                 ? QString("background: %1;").arg(ToQColor(label_.BackColor()).name())
                 : QString("background: transparent;");
    widget_->setStyleSheet(style);
    widget_->setText(caption);
    ApplyCommon(*widget_, label_);
    if (label_.AutoSize()) widget_->adjustSize();
  }

  Label& label_;
  QTimer later_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreateLabelPeer(Label& label, QWidget* window) {
  return std::make_unique<LabelPeer>(label, window);
}

}  // namespace platform::desktop
