// The URL fetch over libcurl: synchronous, on the calling thread, bounded in time and size.
#include "platform/desktop/services/Download.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/Runtime.h"
#include "platform/common/Backend.h"
#include "platform/desktop/session/DesktopRules.h"
#include "rules/Version.h"

namespace platform {

namespace desktop {
DownloadLimits& Limits() {
  static DownloadLimits limits;
  return limits;
}
HandBackState& HandBack() {
  static auto* state = new HandBackState;  // outlives static destruction: threads may ask late
  return *state;
}
void StopHandingBack() {
  std::lock_guard lock(HandBack().mutex);
  HandBack().open = false;
}
}  // namespace desktop

namespace {

struct Sink {
  const std::function<bool(std::string_view)>* write = nullptr;
  std::size_t written = 0;
  std::size_t limit = 0;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->written + n > sink->limit) return 0;  // too large: abort the transfer
  if (!(*sink->write)(std::string_view(data, n))) return 0;
  sink->written += n;
  return n;
}

}  // namespace

namespace backend {

bool Fetch(const std::string& url, const std::function<bool(std::string_view)>& write,
           std::chrono::milliseconds most) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  const auto& limits = desktop::Limits();
  Sink sink{&write, 0, limits.maxBytes};
  const std::string escaped = desktop::EscapeSpaces(url);
  curl_easy_setopt(curl, CURLOPT_URL, escaped.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  const auto bound = [most](std::chrono::milliseconds limit) {
    return static_cast<long>((most.count() > 0 ? std::min(most, limit) : limit).count());
  };
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, bound(limits.connect));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, bound(limits.total));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  static const std::string agent = "Vindaro/" + version::Text();
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t micros = 0;
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &micros);
  platform::Trace("fetch",
                  "GET " + escaped + ": " +
                      (rc == CURLE_OK ? "HTTP " + std::to_string(status)
                                      : std::string("failed (") + curl_easy_strerror(rc) + ")") +
                      ", " + std::to_string(sink.written) + " bytes in " +
                      std::to_string(micros / 1000) + " ms");
  curl_easy_cleanup(curl);
  return rc == CURLE_OK && status >= 200 && status < 300;
}

void RunBeside(std::function<Long()> work, std::function<void(Long)> then) {
  std::thread([work = std::move(work), then = std::move(then)]() mutable {
    const Long result = work();
    // Handed back through the application object, which outlives every window; once the
    // session is ending nothing is handed back.
    std::lock_guard lock(desktop::HandBack().mutex);
    if (!desktop::HandBack().open || QCoreApplication::instance() == nullptr) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [then = std::move(then), result] { then(result); },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace backend
}  // namespace platform
