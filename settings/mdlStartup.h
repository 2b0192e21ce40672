// Start at logon: the program's entry under the current user's Run key, written or removed
// each time the options are applied.
#pragma once

#include <string>

#include "platform/Registry.h"
#include "platform/Types.h"

namespace mdlStartup {

// With `enable` true, the value `name` of the Run key becomes `path` (see SetRegValue);
// otherwise it is removed. Failures are silent.
void SetStartup(const std::string& name, const std::string& path, platform::Boolean enable);

// Writes `text` as the value `name` of `root`\`subKey`, keeping the type of a value already
// there: REG_SZ text (also for a new value), a REG_DWORD number, or another type's data kept as
// it is. True when the value was written; false when the key does not open, the value cannot be
// read (one over 1024 bytes included) or the write fails, and then the value is unchanged.
platform::Boolean SetRegValue(platform::HKEY root, const std::string& subKey,
                              const std::string& name, const std::string& text);

// Removes the value `name` of `root`\`subKey`; reports nothing.
void DeleteRegValue(platform::HKEY root, const std::string& subKey, const std::string& name);

}  // namespace mdlStartup
