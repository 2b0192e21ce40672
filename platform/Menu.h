// A window's menus: a menu holds items, an item has a caption and raises Click when chosen.
// A caption of "-" makes the item a separator. The program shows a menu with
// Form::PopupMenu; menus are never shown as a bar.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

class Form;

class Menu {
 public:
  // A menu of `parent`.
  Menu(Form& parent, std::string name, std::string caption)
      : form_(parent), name_(std::move(name)), caption_(std::move(caption)) {}
  // An item of `menu`, after those already in it.
  Menu(Menu& menu, std::string name, std::string caption)
      : form_(menu.form_), name_(std::move(name)), caption_(std::move(caption)) {
    menu.items_.push_back(this);
  }
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  Form& Parent() const { return form_; }
  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }  // "&" marks the access key
  void SetCaption(std::string v) { caption_ = std::move(v); }
  bool IsSeparator() const { return caption_ == "-"; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  const std::vector<Menu*>& Items() const { return items_; }

  std::function<void()> Click;

 private:
  Form& form_;
  std::string name_;
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  std::vector<Menu*> items_;
};

}  // namespace platform
