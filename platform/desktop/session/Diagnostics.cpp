#include "platform/desktop/session/Diagnostics.h"

#include <QLoggingCategory>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Runtime.h"

namespace platform {

namespace desktop {

namespace {

// A category keeps the pointer to its name: map entries stay where they are. The table is never
// destroyed: a thread still loading the player when the program exits may ask it last.
const QLoggingCategory& Category(const std::string& area) {
  struct Entry {
    std::string name;
    std::unique_ptr<QLoggingCategory> category;
  };
  static auto* const guard = new std::mutex;
  static auto* const categories = new std::map<std::string, Entry>;
  const std::lock_guard lock(*guard);
  auto [it, made] = categories->try_emplace(area);
  if (made) {
    it->second.name = "vindaro." + area;
    // Warnings and worse would show by default; these are debug lines, off by default.
    it->second.category = std::make_unique<QLoggingCategory>(it->second.name.c_str(), QtWarningMsg);
  }
  return *it->second.category;
}

}  // namespace

bool Tracing(const std::string& area) {
  return Category(area).isDebugEnabled();
}

void TraceEverything() {
  QLoggingCategory::setFilterRules(QStringLiteral("vindaro.*=true"));
}

}  // namespace desktop

void Trace(const std::string& area, const std::string& text) {
  const QLoggingCategory& category = desktop::Category(area);
  if (category.isDebugEnabled())
    QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote()
        << QString::fromStdString(text);
}

}  // namespace platform
