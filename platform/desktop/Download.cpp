// The URL fetch over libcurl: synchronous, on the calling thread. The answer is written
// under a temporary name beside the target and renamed only when the server answered 2xx,
// so the file exists afterwards exactly when the answer was stored whole.
#include "platform/desktop/Download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/Win32.h"

namespace platform {

namespace desktop {

DownloadLimits& Limits() {
  static DownloadLimits limits;
  return limits;
}

std::string EscapeSpaces(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  bool inQuery = false;
  for (char c : url) {
    if (c == '?') inQuery = true;
    if (c == ' ')
      out += inQuery ? "+" : "%20";
    else
      out += c;
  }
  return out;
}

}  // namespace desktop

namespace {

struct Sink {
  int fd = -1;
  std::size_t written = 0;
  std::size_t limit = 0;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->written + n > sink->limit) return 0;  // too large: abort the transfer
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(sink->fd, data + done, n - done);
    if (w <= 0) return 0;
    done += static_cast<std::size_t>(w);
  }
  sink->written += n;
  return n;
}

// Fetches into the open file; true when the server's whole answer was a success.
bool Fetch(const std::string& url, Sink& sink) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  const auto& limits = desktop::Limits();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vindaro/1.0.0");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK && status >= 200 && status < 300;
}

}  // namespace

Long URLDownloadToFileA(const void*, const char* url, const char* path, Long, const void*) {
  constexpr Long kFailed = static_cast<Long>(0x80004005);
  if (url == nullptr || path == nullptr) return kFailed;
  std::string temporary = std::string(path) + ".XXXXXX";
  Sink sink;
  sink.limit = desktop::Limits().maxBytes;
  sink.fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (sink.fd < 0) return kFailed;
  const bool stored = Fetch(desktop::EscapeSpaces(url), sink);
  const bool closed = ::close(sink.fd) == 0;
  if (stored && closed && std::rename(temporary.c_str(), path) == 0) return 0;
  ::unlink(temporary.c_str());
  return kFailed;
}

}  // namespace platform
