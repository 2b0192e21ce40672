// A check box: QCheckBox, three-state so that a grayed Value shows as such.
#include <QCheckBox>
#include <QStyle>

#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

class CheckPeer final : public WidgetPeer<QCheckBox> {
 public:
  CheckPeer(CheckBox& box, QWidget* parent) : WidgetPeer(new QCheckBox(parent)), box_(box) {
    widget_->setTristate(true);
    // The user's click goes between checked and unchecked only; grayed is the program's.
    QObject::connect(widget_, &QCheckBox::clicked, [this] {
      NoteActivity();
      WhenFree(widget_, [this] {
        box_.SetValue(box_.Value() == 1 ? 0 : 1);
        Raise(box_.Click);
      });
    });
    Update();
  }
  void Update() override {
    ApplyCommon(*widget_, box_);
    const QString caption = ToQString(box_.Caption());
    const QStyle& style = *widget_->style();
    const int room = box_.Width() - style.pixelMetric(QStyle::PM_IndicatorWidth) -
                     style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing) - 2;
    widget_->setFont(FittingFont(box_.Font(), caption, room));
    widget_->setText(caption);
    const Qt::CheckState state = box_.Value() == 1   ? Qt::Checked
                                 : box_.Value() == 2 ? Qt::PartiallyChecked
                                                     : Qt::Unchecked;
    if (widget_->checkState() != state) widget_->setCheckState(state);
  }

 private:
  CheckBox& box_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreateCheckBoxPeer(CheckBox& box, QWidget* parent) {
  return std::make_unique<CheckPeer>(box, parent);
}

}  // namespace platform::desktop
