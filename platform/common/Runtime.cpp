// The parts of the running program whose meaning both back-ends share.
#include "platform/Runtime.h"

#include "platform/common/Backend.h"
#include "rules/Text.h"

namespace platform {

int MsgBox(const std::string& prompt, int buttons, const std::string& title) {
  backend::RecordCall("MsgBox " + prompt);
  return backend::ShowMessageBox(prompt, buttons, title);
}

// The first entry with a matching name and a value wins, in any letter case. "Path=/bin" splits at
// 4 and gives "/bin"; "Path=" counts as unset and the search goes on.
std::string Environ(const std::string& name) {
  for (const std::string& entry : backend::Environment()) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos && eq + 1 < entry.size() &&
        rules::EqualsNoCase(std::string_view(entry).substr(0, eq), name))
      return entry.substr(eq + 1);
  }
  // The fallback applies only when the environment gives no value.
  return rules::EqualsNoCase(name, "appdata") ? backend::ConfigFolder() : std::string{};
}

std::string OwnPath() {
  return backend::OwnProgramPath();
}

}  // namespace platform
