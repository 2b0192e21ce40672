/*
 * Adds, replaces or deletes one named value under the current user's Run key. SetStartup chooses
 * between the other two functions. SetRegValue reads the present value first, has
 * regvalue::DataFor turn the new text into data that fits the type found, and writes that back.
 * Nothing is remembered between calls: the registry holds the state.
 */
#include "settings/mdlStartup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "settings/RegValue.h"

namespace mdlStartup {

namespace {
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr platform::Long kBufferSize = 1024;
}  // namespace

void SetStartup(const std::string& name, const std::string& path, platform::Boolean enable) {
  if (enable == platform::True)
    SetRegValue(platform::HKEY_CURRENT_USER, kRunKey, name, path);
  else
    DeleteRegValue(platform::HKEY_CURRENT_USER, kRunKey, name);
}

platform::Boolean SetRegValue(platform::HKEY root, const std::string& subKey,
                              const std::string& name, const std::string& text) {
  using namespace platform;
  HKEY key = 0;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return False;
  }

  std::array<std::uint8_t, kBufferSize> buffer{};
  // Goes in as the room in the buffer and comes back as the value's length; the clamp below keeps
  // the span inside the buffer whatever comes back.
  Long size = kBufferSize;
  Long type = 0;
  const Long found = RegQueryValueExA(key, name.c_str(), nullptr, type, buffer.data(), size);
  // A missing value is no failure: it counts as an empty REG_SZ, so DataFor sees a text type and
  // no old bytes.
  if (found == ERROR_FILE_NOT_FOUND) {
    type = REG_SZ;
    size = 0;
  } else if (found != ERROR_SUCCESS) {
    RegCloseKey(key);
    return False;
  }

  // The old data as it is, so a type we do not write keeps its content and its size.
  const auto data = regvalue::DataFor(
      type, text,
      std::span(buffer.data(), static_cast<std::size_t>(std::clamp(size, Long{0}, kBufferSize))));
  // When DataFor gives nothing, && stops before the write.
  const bool written = data && RegSetValueExA(key, name.c_str(), 0, type, data->data(),
                                              static_cast<Long>(data->size())) == ERROR_SUCCESS;
  RegCloseKey(key);
  return Boolean(written);
}

void DeleteRegValue(platform::HKEY root, const std::string& subKey, const std::string& name) {
  using namespace platform;
  HKEY key = 0;
  RegOpenKeyExA(root, subKey.c_str(), 0, KEY_ALL_ACCESS, key);
  RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
}

}  // namespace mdlStartup
