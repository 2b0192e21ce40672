// The Run key on the desktop: the XDG autostart folder, one Desktop Entry per value
// (NAME.desktop). The folder counts as always there, as the Run key always is: it is made when a
// value is written. Files under other names are never touched, and an entry the user keeps from
// us (unreadable, write-protected, or not an entry at all) is left as it is.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "platform/common/Backend.h"
#include "platform/desktop/services/DesktopEntry.h"
#include "platform/desktop/session/DesktopRules.h"

namespace platform::backend {

namespace {

namespace fs = std::filesystem;

fs::path AutostartFolder() {
  const passwd* account = ::getpwuid(::getuid());
  return fs::path(desktop::ConfigFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                           account != nullptr ? account->pw_dir : nullptr)) /
         "autostart";
}

// A value name that is one plain file name once ".desktop" is added.
bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos &&
         name.size() + 8 <= NAME_MAX;
}

fs::path EntryPath(const std::string& name) {
  return AutostartFolder() / (name + ".desktop");
}

// The value the entry at `path` stands for. Failed for a file we cannot read or that is no
// entry of a Run value: it is the user's, and stays as it is.
StoreResult ReadEntry(const fs::path& path, RunValue& value) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? StoreResult::Missing : StoreResult::Failed;
  if (!S_ISREG(st.st_mode)) return StoreResult::Failed;
  const auto text = ReadWholeFile(path);
  if (!text) return StoreResult::Failed;
  const auto entry = desktop::ReadAutostartEntry(*text);
  if (!entry) return StoreResult::Failed;
  value = {entry->type, entry->data};
  return StoreResult::Done;
}

// Makes the folders of `folder` that are missing, private to the user as the base directory
// rules ask of the configuration folder.
bool MakeFolder(const fs::path& folder) {
  fs::path made;
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

}  // namespace

StoreResult ReadRunValue(const std::string& name, RunValue& value) {
  if (!SafeName(name)) return StoreResult::Refused;
  return ReadEntry(EntryPath(name), value);
}

StoreResult WriteRunValue(const std::string& name, const RunValue& value) {
  if (!SafeName(name)) return StoreResult::Refused;
  const fs::path path = EntryPath(name);
  RunValue old;
  if (ReadEntry(path, old) == StoreResult::Failed) return StoreResult::Failed;
  const auto previous = ReadWholeFile(path);
  const auto entry =
      desktop::WriteAutostartEntry(name, {value.type, value.data}, previous.value_or(""));
  if (!entry) return StoreResult::Refused;
  if (!MakeFolder(path.parent_path())) return StoreResult::Failed;
  return ReplaceFile(path, *entry) ? StoreResult::Done : StoreResult::Failed;
}

void RemoveRunValueLeftovers(const std::string& name) {
  if (SafeName(name)) RemoveReplacementLeftovers(AutostartFolder(), {name + ".desktop"});
}

StoreResult DeleteRunValue(const std::string& name) {
  if (!SafeName(name)) return StoreResult::Refused;
  const fs::path path = EntryPath(name);
  RunValue old;
  if (const StoreResult read = ReadEntry(path, old); read != StoreResult::Done) return read;
  // Write-protected is kept, as when replacing it (also for an administrator).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 0222) == 0 ||
      ::access(path.c_str(), W_OK) != 0)
    return StoreResult::Failed;
  if (::unlink(path.c_str()) == 0) return StoreResult::Done;
  return errno == ENOENT ? StoreResult::Missing : StoreResult::Failed;
}

}  // namespace platform::backend
