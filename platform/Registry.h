// The registry calls the program makes, under their usual names. One key exists: the current
// user's Run key, whose values are the programs started at logon.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

using HKEY = std::intptr_t;  // a predefined root, or a key opened below; 0 is no key

constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr Long KEY_QUERY_VALUE = 0x1;
constexpr Long KEY_SET_VALUE = 0x2;
constexpr Long KEY_ALL_ACCESS = 0xF003F;

// Results. REG_SZ and REG_DWORD, the value types, are in platform/Types.h.
constexpr Long ERROR_SUCCESS = 0;
constexpr Long ERROR_FILE_NOT_FOUND = 2;  // no such key or value
constexpr Long ERROR_ACCESS_DENIED = 5;   // the key was not opened for this, or the store refused
constexpr Long ERROR_INVALID_HANDLE = 6;  // a key that is not open (closed, or never opened)
constexpr Long ERROR_INVALID_PARAMETER = 87;
constexpr Long ERROR_MORE_DATA = 234;  // the value does not fit the buffer

// Each call's meaning lives once, in platform/common; a handle that names no open key is a
// clean miss (ERROR_INVALID_HANDLE), never a guess.

// Opens `subKey` below `root` (HKEY_CURRENT_USER or an open key) with the rights in
// `samDesired`. Only the Run key exists: it opens from HKEY_CURRENT_USER as
// "Software\Microsoft\Windows\CurrentVersion\Run" (letter case ignored), and from itself by an
// empty or null subkey; anything else is ERROR_FILE_NOT_FOUND. Nothing is created. `result` is the
// new key, or 0 on failure.
Long RegOpenKeyExA(HKEY root, const char* subKey, Long options, Long samDesired, HKEY& result);

// Reads the value `name` (null is the key's unnamed value). `reserved` must be null. `size` in:
// the bytes `data` has room for; out: the bytes the value holds. `type` is set whenever the
// value exists. With `data` null only type and size are told; when the value does not fit,
// ERROR_MORE_DATA and `data` untouched.
Long RegQueryValueExA(HKEY key, const char* name, Long* reserved, Long& type, std::uint8_t* data,
                      Long& size);

// Writes the value `name` as `type` with the `size` bytes at `data`, replacing what was there.
// ERROR_INVALID_PARAMETER for a name or data the store cannot hold.
Long RegSetValueExA(HKEY key, const char* name, Long reserved, Long type, const std::uint8_t* data,
                    Long size);

// Removes the value `name`; ERROR_FILE_NOT_FOUND when there is none.
Long RegDeleteValueA(HKEY key, const char* name);

// Closes an opened key; the handle names nothing afterwards. Predefined roots stay open.
Long RegCloseKey(HKEY key);

// Clears what writes of the Run value `name` left behind when the process writing it was killed
// (the store's temporaries), nothing else: for the value's one writer, at its start.
void RemoveRunValueLeftovers(const char* name);

}  // namespace platform
