// Sim windows: they record being shown, hidden and repainted, and pop-up menus, whose item
// the test picks beforehand.
#include <utility>

#include "platform/Menu.h"
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace sim {
namespace {

// A form peer appends what its window is told to do to the shared call log, and CreateFormPeer
// makes one for the form it is given. Visibility is logged on change only, since Update compares
// the form with the state it last recorded.
class FormPeer final : public platform::FormPeer {
 public:
  explicit FormPeer(platform::Form& form) : form_(form) {}
  void Update() override {
    if (form_.Visible() == shown_) return;
    shown_ = form_.Visible();
    Desktop().calls.push_back((shown_ ? "Show " : "Hide ") + form_.Name());
  }
  void Refresh() override { Desktop().calls.push_back("Refresh " + form_.Name()); }
  void BeginMove() override { Desktop().calls.push_back("BeginMove " + form_.Name()); }
  platform::Menu* PopupMenu(platform::Menu& menu) override {
    auto& menus = Desktop().menus;
    Desktop().calls.push_back("PopupMenu " + menu.Name());
    menus.popped.push_back(menu.Name());
    // Taking the choice also clears it, so it serves a single pop-up, and it is used up even when
    // no visible item has that name.
    const std::string choose = std::exchange(menus.choose, {});
    for (platform::Menu* item : menu.Items())
      if (item->Visible() && item->Name() == choose) return item;
    return nullptr;
  }

 private:
  platform::Form& form_;
  bool shown_ = false;
};

}  // namespace
}  // namespace sim

namespace platform::backend {

std::unique_ptr<platform::FormPeer> CreateFormPeer(Form& form) {
  return std::make_unique<sim::FormPeer>(form);
}

void MainFormClosed(Form& form) {
  sim::Desktop().session.mainFormClosed = true;
  sim::Desktop().calls.push_back("Closed " + form.Name());
}

}  // namespace platform::backend
