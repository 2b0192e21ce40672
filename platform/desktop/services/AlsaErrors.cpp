#include "platform/desktop/services/AlsaErrors.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Runtime.h"

namespace platform::desktop {

namespace {

void AlsaError(const char* file, int line, const char* function, int, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  platform::Trace("sound", std::string("ALSA ") + (file ? file : "") + ":" + std::to_string(line) +
                               " (" + (function ? function : "") + ") " + text);
}

}  // namespace

void RouteAlsaErrors(void* library) {
  if (library == nullptr) return;
  const auto set = reinterpret_cast<decltype(&::snd_lib_error_set_handler)>(
      ::dlsym(library, "snd_lib_error_set_handler"));
  if (set != nullptr) set(AlsaError);
}

}  // namespace platform::desktop
