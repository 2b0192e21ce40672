// Each kind of control gets the peer that mirrors it onto its Qt widget.
#include "platform/common/Backend.h"
#include "platform/desktop/peers/Player.h"
#include "platform/desktop/peers/Qt.h"

namespace platform::backend {

std::unique_ptr<ControlPeer> CreateControlPeer(Control& control, platform::FormPeer& parent) {
  QWidget* window = desktop::ParentWidgetOf(control, parent);
  switch (control.Kind()) {
    case ControlKind::PictureBox:
      return desktop::CreatePictureBoxPeer(static_cast<PictureBox&>(control), window);
    case ControlKind::TextBox:
      return desktop::CreateTextBoxPeer(static_cast<TextBox&>(control), window);
    case ControlKind::Label:
      return desktop::CreateLabelPeer(static_cast<Label&>(control), window);
    case ControlKind::Timer:
      return desktop::CreateTimerPeer(static_cast<TimerControl&>(control));
    case ControlKind::Player:  // CreatePlayerPeer
      break;
    case ControlKind::ComboBox:
      // Its list is a window of its own, placed under the field in the window's pixels.
      return desktop::CreateComboBoxPeer(static_cast<ComboBox&>(control),
                                         desktop::WindowOf(parent));
    case ControlKind::CheckBox:
      return desktop::CreateCheckBoxPeer(static_cast<CheckBox&>(control), window);
    case ControlKind::CommandButton:
      return desktop::CreateCommandButtonPeer(static_cast<CommandButton&>(control), window);
    case ControlKind::Frame:
      return desktop::CreateFramePeer(static_cast<Frame&>(control), window);
  }
  return nullptr;
}

std::unique_ptr<PlayerPeer> CreatePlayerPeer(PlayerControl& player) {
  return desktop::CreatePlayer(player);
}

}  // namespace platform::backend
