/*
 * Loads the player library at run time and hands out a table of its functions, or null after a
 * message on stderr. PreloadMpv starts the load on another thread; Mpv starts it if nobody has,
 * then blocks until it is done. The outcome, good or bad, is kept for the life of the process.
 */
#include "platform/desktop/MpvLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

namespace platform::desktop {
namespace {

template <typename F>
bool Resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

const MpvApi* Load() {
  const char* wanted = std::getenv("VINDARO_PLAYER_LIBRARY");
  const std::string file = wanted != nullptr && *wanted ? wanted : "libmpv.so.2";
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "vindaro: no sound: the player library cannot be loaded: %s\n",
                 ::dlerror());
    return nullptr;
  }
  static MpvApi api;
  // Stops at the first missing name; the half-filled table is then never handed out. The library
  // stays open, as the pointers lead into it.
  const bool all = Resolve(library, "mpv_create", api.create) &&
                   Resolve(library, "mpv_initialize", api.initialize) &&
                   Resolve(library, "mpv_terminate_destroy", api.terminateDestroy) &&
                   Resolve(library, "mpv_set_option_string", api.setOptionString) &&
                   Resolve(library, "mpv_set_property_async", api.setPropertyAsync) &&
                   Resolve(library, "mpv_command_async", api.commandAsync) &&
                   Resolve(library, "mpv_set_wakeup_callback", api.setWakeupCallback) &&
                   Resolve(library, "mpv_wait_event", api.waitEvent);
  if (!all) {
    std::fprintf(stderr, "vindaro: no sound: %s lacks a function the player needs\n", file.c_str());
    return nullptr;
  }
  return &api;
}

std::once_flag started;
std::shared_future<const MpvApi*> loaded;

}  // namespace

void PreloadMpv() {
  std::call_once(started, [] { loaded = std::async(std::launch::async, Load).share(); });
}

const MpvApi* Mpv() {
  PreloadMpv();
  // A shared_future can be read again on each call, where a plain future gives its value once.
  return loaded.get();
}

}  // namespace platform::desktop
