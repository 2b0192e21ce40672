// The running version, from the build's project version: one number for the settings window,
// the update notice and the user agent.
#pragma once

#include <string>

namespace version {

constexpr int kMajor = VINDARO_VERSION_MAJOR;
constexpr int kMinor = VINDARO_VERSION_MINOR;
constexpr int kRevision = VINDARO_VERSION_PATCH;

// "major.minor.revision" in decimal, without leading zeros.
inline std::string Text() {
  return std::to_string(kMajor) + "." + std::to_string(kMinor) + "." + std::to_string(kRevision);
}

}  // namespace version
