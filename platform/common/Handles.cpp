/*
 * Hands out numbers for forms and controls and turns them back into objects. IssueHandle stores an
 * object's address under a fresh number, and FormOf and ControlOf find it by number and kind. The
 * table holds plain pointers, so RetireHandle must run before an object dies. The same table
 * remembers the start window.
 */
#include "platform/common/Handles.h"

#include <unordered_map>
#include <variant>

#include "platform/common/Backend.h"

namespace platform::common {

namespace {
struct Table {
  std::unordered_map<HWND, std::variant<Form*, Control*>> objects;
  HANDLE next = 0x100;
  const Form* startForm = nullptr;
};
Table& Handles() {
  static Table table;
  return table;
}
}  // namespace

HANDLE NextHandle() {
  // Adds first, so the numbers run 0x104, 0x108 and on; a retired number is not given out again.
  return Handles().next += 4;
}

HWND IssueHandle(Form& form) {
  const HWND h = NextHandle();
  Handles().objects[h] = &form;
  return h;
}

HWND IssueHandle(Control& control) {
  const HWND h = NextHandle();
  Handles().objects[h] = &control;
  return h;
}

void RetireHandle(HWND hWnd) {
  auto& table = Handles();
  if (const auto it = table.objects.find(hWnd); it != table.objects.end()) {
    // A retired start window is forgotten too, so the next NoteLoaded can choose another.
    if (auto* const* form = std::get_if<Form*>(&it->second); form && *form == table.startForm)
      table.startForm = nullptr;
    table.objects.erase(it);
  }
}

void NoteLoaded(Form& form) {
  if (Handles().startForm == nullptr) Handles().startForm = &form;
}

bool IsStartForm(const Form& form) {
  return Handles().startForm == &form;
}

const Form* StartForm() {
  return Handles().startForm;
}

void ForgetStartForm() {
  Handles().startForm = nullptr;
}

}  // namespace platform::common

namespace platform::backend {

namespace {
template <typename T>
T* Resolve(HWND hWnd) {
  const auto& objects = common::Handles().objects;
  const auto it = objects.find(hWnd);
  if (it == objects.end()) return nullptr;
  // Null when the handle names the other kind of object.
  auto* const* object = std::get_if<T*>(&it->second);
  return object ? *object : nullptr;
}
}  // namespace

Form* FormOf(HWND hWnd) {
  return Resolve<Form>(hWnd);
}

Control* ControlOf(HWND hWnd) {
  return Resolve<Control>(hWnd);
}

}  // namespace platform::backend
