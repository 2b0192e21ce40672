/*
 * Builds the data folder's path without creating it, and lays an origins file over defaults set by
 * WebOrigins' member initialisers.
 */
#include "app/AppState.h"

#include "platform/Files.h"
#include "platform/Runtime.h"

std::filesystem::path DataFolder() {
  return std::filesystem::path(platform::Environ("appdata")) / "Vindaro";
}

WebOrigins LoadWebOrigins(const std::filesystem::path& file) {
  WebOrigins origins;
  if (const auto text = platform::ReadWholeFile(file)) ApplyWebConfig(*text, origins);
  return origins;
}
