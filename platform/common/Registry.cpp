// What the registry calls mean: which keys exist, which handles are open, how a value fits a
// buffer, which result each outcome gets. Back-ends keep the Run key's values
// (platform/common/Backend.h).
#include "platform/Registry.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/common/Backend.h"
#include "platform/common/Handles.h"
#include "rules/Text.h"

namespace platform {

namespace {

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// An open key: every one is the Run key, opened with these rights.
struct OpenKey {
  // Checked at each read or write of a value, not when the key is opened.
  Long access = 0;
};
std::map<HKEY, OpenKey>& Keys() {
  static std::map<HKEY, OpenKey> keys;
  return keys;
}

// HKEY_CURRENT_USER is not in the table, so the value calls answer it with ERROR_INVALID_HANDLE.
// The pointer holds until the key is closed.
const OpenKey* KeyOf(HKEY key) {
  const auto it = Keys().find(key);
  return it != Keys().end() ? &it->second : nullptr;
}

// A string cannot be built from null, so a null name counts as the empty name.
std::string Text(const char* s) {
  return s != nullptr ? s : "";
}

std::string NameOf(HKEY key) {
  return key == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : std::to_string(key);
}

// `refused` is the caller's choice, since a name the store will not take means "not found" when
// reading or deleting but a bad parameter when writing.
Long ResultOf(backend::StoreResult result, Long refused) {
  switch (result) {
    case backend::StoreResult::Done:
      return ERROR_SUCCESS;
    case backend::StoreResult::Missing:
      return ERROR_FILE_NOT_FOUND;
    case backend::StoreResult::Refused:
      return refused;
    case backend::StoreResult::Failed:
      break;
  }
  return ERROR_ACCESS_DENIED;
}

}  // namespace

// Under HKEY_CURRENT_USER only the Run path exists, in any letter case. Under an open key only the
// empty path does, which opens the same key again with its own handle and rights.
Long RegOpenKeyExA(HKEY root, const char* subKey, Long, Long samDesired, HKEY& result) {
  backend::RecordCall("RegOpenKeyExA " + NameOf(root) + " " + Text(subKey) + " " +
                      std::to_string(samDesired));
  // Cleared first, so a failed call leaves no usable handle behind.
  result = 0;
  const std::string path = Text(subKey);
  bool found = false;
  if (root == HKEY_CURRENT_USER)
    found = rules::EqualsNoCase(path, kRunKey);
  else if (KeyOf(root) != nullptr)
    found = path.empty();
  else
    return ERROR_INVALID_HANDLE;
  if (!found) return ERROR_FILE_NOT_FOUND;
  result = common::NextHandle();
  Keys()[result] = {samDesired};
  return ERROR_SUCCESS;
}

// With null data it reports only the type and size, so a caller can ask for the size, then call
// again with a buffer. On entry `size` is the buffer's room, on return the value's length.
Long RegQueryValueExA(HKEY key, const char* name, Long* reserved, Long& type, std::uint8_t* data,
                      Long& size) {
  backend::RecordCall("RegQueryValueExA " + NameOf(key) + " " + Text(name) + " " +
                      std::to_string(size));
  const OpenKey* open = KeyOf(key);
  if (open == nullptr) return ERROR_INVALID_HANDLE;
  if (reserved != nullptr || (data != nullptr && size < 0)) return ERROR_INVALID_PARAMETER;
  if ((open->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  backend::RunValue value;
  const Long result = ResultOf(backend::ReadRunValue(Text(name), value), ERROR_FILE_NOT_FOUND);
  if (result != ERROR_SUCCESS) return result;
  // Capped at the largest signed 32-bit number, so the length cannot turn negative.
  const auto held = static_cast<Long>(std::min<std::size_t>(value.data.size(), 0x7FFFFFFF));
  type = static_cast<Long>(value.type);
  // Nothing is copied in part: a 10-byte value with size 4 gives ERROR_MORE_DATA and sets size to
  // 10. The type has already been set by then.
  if (data != nullptr && size < held) {
    size = held;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr) std::copy(value.data.begin(), value.data.begin() + held, data);
  size = held;
  return ERROR_SUCCESS;
}

// Stores the bytes exactly as given, with no check that they suit the type.
Long RegSetValueExA(HKEY key, const char* name, Long, Long type, const std::uint8_t* data,
                    Long size) {
  backend::RecordCall("RegSetValueExA " + NameOf(key) + " " + Text(name) + " " +
                      std::to_string(type) + " " + std::to_string(size));
  const OpenKey* open = KeyOf(key);
  if (open == nullptr) return ERROR_INVALID_HANDLE;
  if (size < 0 || (data == nullptr && size > 0)) return ERROR_INVALID_PARAMETER;
  if ((open->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  backend::RunValue value{static_cast<std::uint32_t>(type), {}};
  // Null data is allowed with size 0, which writes an empty value.
  if (size > 0) value.data.assign(data, data + size);
  return ResultOf(backend::WriteRunValue(Text(name), value), ERROR_INVALID_PARAMETER);
}

// Deleting needs the same right as writing, KEY_SET_VALUE.
Long RegDeleteValueA(HKEY key, const char* name) {
  backend::RecordCall("RegDeleteValueA " + NameOf(key) + " " + Text(name));
  const OpenKey* open = KeyOf(key);
  if (open == nullptr) return ERROR_INVALID_HANDLE;
  if ((open->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // A name the store cannot hold names no value.
  return ResultOf(backend::DeleteRunValue(Text(name)), ERROR_FILE_NOT_FOUND);
}

// Needs no open key and no rights; a null name does nothing.
void RemoveRunValueLeftovers(const char* name) {
  if (name != nullptr) backend::RemoveRunValueLeftovers(name);
}

Long RegCloseKey(HKEY key) {
  backend::RecordCall("RegCloseKey " + NameOf(key));
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;  // predefined: always open
  // A second close finds nothing to erase and gets ERROR_INVALID_HANDLE.
  return Keys().erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace common {
// Handles still held by callers become invalid.
void ForgetRegistryKeys() {
  Keys().clear();
}
}  // namespace common

namespace backend {
std::size_t OpenRegistryKeys() {
  return Keys().size();
}
}  // namespace backend

}  // namespace platform
