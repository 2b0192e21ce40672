#include "platform/desktop/services/MpvLibrary.h"
#include "platform/desktop/services/AlsaErrors.h"

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Runtime.h"
#include "platform/desktop/session/Diagnostics.h"

namespace platform::desktop {
namespace {

std::once_flag started;
std::shared_future<const MpvApi*> loaded;
std::atomic<mpv_handle*> prepared{nullptr};

template <typename F>
bool Resolve(void* library, const char* name, F& function) {
  // F is deduced from the MpvApi field, so the untyped address takes the signature that mpv's
  // header declares.
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

// The player opens each song with a zeroed probe buffer of ten megabytes, beside its first
// buffers for the song. Touched once here, as one block below the size the heap maps apart,
// those pages stay in the heap (see the session's KeepOneHeap), so the song does not wait for
// them to be faulted in. Once it plays they go back (LetTheHeapGo): the heap holds them only
// while a song may be coming.
std::atomic<bool> heapWarm{false};
std::atomic<bool> warming{false};

void WarmTheHeap() {
  constexpr std::size_t kProbe = 15u << 20;
  const std::unique_ptr<char[]> block(new char[kProbe]);
  std::memset(block.get(), 0, kProbe);
  asm volatile("" : : "r"(block.get()) : "memory");  // written for real, not optimised away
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
  RouteAlsaErrors(library);
  static MpvApi api;
  const bool all = Resolve(library, "mpv_create", api.create) &&
                   Resolve(library, "mpv_initialize", api.initialize) &&
                   Resolve(library, "mpv_terminate_destroy", api.terminateDestroy) &&
                   Resolve(library, "mpv_set_option_string", api.setOptionString) &&
                   Resolve(library, "mpv_set_property_async", api.setPropertyAsync) &&
                   Resolve(library, "mpv_command_async", api.commandAsync) &&
                   Resolve(library, "mpv_get_property", api.getProperty) &&
                   Resolve(library, "mpv_set_wakeup_callback", api.setWakeupCallback) &&
                   Resolve(library, "mpv_wait_event", api.waitEvent) &&
                   Resolve(library, "mpv_request_log_messages", api.requestLogMessages) &&
                   Resolve(library, "mpv_error_string", api.errorString);
  if (!all) {
    std::fprintf(stderr, "vindaro: no sound: %s lacks a function the player needs\n", file.c_str());
    return nullptr;
  }
  prepared = NewPlayer(api);  // mpv's own start-up, done before the user's Enter
  return &api;
}

}  // namespace

void PreloadMpv() {
  std::call_once(started, [] {
    std::setlocale(LC_NUMERIC, "C");  // mpv refuses other number formats; set on this thread
    // launch::async forces a real thread; a deferred task would run only at the first get().
    // Shared, because get() is called more than once.
    loaded = std::async(std::launch::async, Load).share();
  });
}

const MpvApi* Mpv() {
  PreloadMpv();
  return loaded.get();
}

void WarmHeapAhead() {
  if (heapWarm || warming.exchange(true)) return;
  // Beside the library's load, not after it: a pasted name and Enter find both done.
  std::thread([] {
    WarmTheHeap();
    heapWarm = true;
    warming = false;
  }).detach();
}

void LetTheHeapGo() {
  if (warming) return;  // being made ready for a song to come: kept
  heapWarm = false;
  ::malloc_trim(0);
}

mpv_handle* NewPlayer(const MpvApi& api) {
  mpv_handle* mpv = api.create();
  if (mpv == nullptr) return nullptr;
  for (auto [name, value] : {std::pair{"vid", "no"},
                             {"ytdl", "no"},
                             {"terminal", "no"},
                             {"config", "no"},
                             {"load-scripts", "no"},
                             {"idle", "yes"},
                             {"input-default-bindings", "no"},
                             {"audio-display", "no"},
                             // What the song service serves (Ogg, Opus, FLAC, MP3, M4A, WAV;
                             // WebM goes to mpv's own demuxer) names its stream in its header:
                             // frames are decoded ahead to find streams only where the header
                             // shows none, not at the start of every song (about 0.6 ms).
                             {"demuxer-lavf-probe-info", "nostreams"},
                             // The sound server's mixer lists the stream as ours, named by the
                             // song's own title where its file has one.
                             {"audio-client-name", "Vindaro"},
                             {"title",
                              "${?metadata/by-key/title:${metadata/by-key/title}}"
                              "${!metadata/by-key/title:Vindaro}"}})
    api.setOptionString(mpv, name, value);
  if (const char* output = std::getenv("VINDARO_AUDIO_OUTPUT"); output != nullptr && *output) {
    const std::string value = output;
    if (value.rfind("pcm:", 0) == 0) {
      api.setOptionString(mpv, "ao", "pcm");
      api.setOptionString(mpv, "ao-pcm-file", value.substr(4).c_str());
    } else {
      api.setOptionString(mpv, "ao", value.c_str());
    }
  }
  if (api.initialize(mpv) < 0) {
    api.terminateDestroy(mpv);
    return nullptr;
  }
  // mpv keeps its log to itself (terminal=no); with diagnostics on it comes as events.
  if (Tracing("player")) api.requestLogMessages(mpv, "info");
  return mpv;
}

// Call it before the next waitEvent, which invalidates the event and its data.
const mpv_event* Traced(const MpvApi& api, const mpv_event* event) {
  switch (event->event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* line = static_cast<const mpv_event_log_message*>(event->data);
      std::string text = line->text;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (text.find_first_not_of(' ') == std::string::npos) break;  // mpv's blank spacer lines
      Trace("player", std::string("mpv ") + line->level + " [" + line->prefix + "] " + text);
      break;
    }
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event->data);
      switch (end->reason) {
        case MPV_END_FILE_REASON_EOF:
          Trace("player", "end of file");
          break;
        case MPV_END_FILE_REASON_STOP:
          Trace("player", "stopped");
          break;
        case MPV_END_FILE_REASON_ERROR:
          Trace("player", std::string("cannot play: ") + api.errorString(end->error));
          break;
        default:
          Trace("player", "ended (reason " + std::to_string(end->reason) + ")");
      }
      break;
    }
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
      if (event->error < 0)
        Trace("player", std::string("request refused: ") + api.errorString(event->error));
      break;
    default:
      break;
  }
  return event;
}

mpv_handle* TakePreparedPlayer() {
  // The exchange gives the handle to one taker only, so ReleaseMpv cannot destroy a player already
  // in use.
  return prepared.exchange(nullptr);
}

void ReleaseMpv() {
  if (!loaded.valid()) return;  // never asked for
  // Waiting comes first; otherwise the loader could fill the slot after it was emptied.
  const MpvApi* api = loaded.get();
  mpv_handle* unused = prepared.exchange(nullptr);
  if (api != nullptr && unused != nullptr) api->terminateDestroy(unused);
}

}  // namespace platform::desktop
