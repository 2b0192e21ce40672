#include "songs/online/Relay.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "rules/Text.h"

namespace songs {

namespace {

// A stalled stream ends the song; a player with a full buffer reads nothing for a while, which
// is why the allowance is generous.
constexpr long kStallSeconds = 60;

// "bytes=a-b" or "bytes=a-" as libcurl's range "a-b" / "a-"; empty for anything else.
std::string CurlRange(std::string_view header) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  const std::string_view range = header.substr(kUnit.size());
  const auto dash = range.find('-');
  if (dash == 0 || dash == std::string_view::npos) return {};
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(range.substr(0, dash)) || !digits(range.substr(dash + 1)) || range.size() > 41)
    return {};
  return std::string(range);
}

std::string HeaderOf(CURL* easy, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr)
    return {};
  return header->value == nullptr ? std::string() : std::string(header->value);
}

// Whether a connection to `address` reaches a listener of this machine on `port`: a loopback
// address (127.0.0.0/8, ::1, either mapped into the other), or an unspecified one, which a
// connect takes as the loopback too. Names are judged by what they resolved to, so "localhost"
// and any name that leads here are caught alike.
bool ReachesHere(const sockaddr& address, int port) {
  if (port <= 0) return false;
  if (address.sa_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    const std::uint32_t ip = ntohl(in.sin_addr.s_addr);
    return ntohs(in.sin_port) == port && ((ip >> 24) == 127 || ip == 0);
  }
  if (address.sa_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
    const in6_addr& ip = in.sin6_addr;
    if (ntohs(in.sin6_port) != port) return false;
    if (IN6_IS_ADDR_LOOPBACK(&ip) || IN6_IS_ADDR_UNSPECIFIED(&ip)) return true;
    return IN6_IS_ADDR_V4MAPPED(&ip) &&
           (ip.s6_addr[12] == 127 || (ip.s6_addr[12] == 0 && ip.s6_addr[13] == 0 &&
                                      ip.s6_addr[14] == 0 && ip.s6_addr[15] == 0));
  }
  return false;
}

}  // namespace

std::shared_ptr<const void> Relays::Enter(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (cut_) return nullptr;
  int& running = inFlight_[id];
  if (running >= kMostPerId) return nullptr;
  ++running;
  return std::shared_ptr<const void>(this, [this, id](const void*) {
    std::lock_guard lock(mutex_);
    if (--inFlight_[id] <= 0) inFlight_.erase(id);
  });
}

void Relays::CutAll() {
  std::lock_guard lock(mutex_);
  cut_ = true;
  for (void* multi : multis_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool Relays::Join(void* multi) {
  std::lock_guard lock(mutex_);
  if (cut_) return false;
  multis_.insert(multi);
  return true;
}

void Relays::Leave(void* multi) {
  std::lock_guard lock(mutex_);
  multis_.erase(multi);
}

struct RelayCallbacks {
  // Every connection the transfer makes, the first and each redirect's, is judged by the
  // address it is about to reach.
  static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
    auto& relay = *static_cast<Relay*>(self);
    if (purpose == CURLSOCKTYPE_IPCXN && ReachesHere(address->addr, relay.relays_->OwnPort())) {
      relay.ledToItself_ = true;
      return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }
};

std::unique_ptr<Relay> Relay::Open(const Stream& stream, std::string_view range,
                                   std::chrono::milliseconds connectTimeout, Relays& relays,
                                   std::shared_ptr<const void> hold) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<Relay> relay(new Relay);
  relay->relays_ = &relays;
  relay->hold_ = std::move(hold);
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  relay->easy_ = easy;
  relay->multi_ = multi;
  if (easy == nullptr || multi == nullptr) return nullptr;
  relay->joined_ = relays.Join(multi);
  if (!relay->joined_) return nullptr;  // the service is ending

  curl_slist* headers = nullptr;
  bool agent = false;
  for (const auto& [name, value] : stream.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
    agent = agent || rules::EqualsNoCase(name, "User-Agent");
  }
  relay->headers_ = headers;
  curl_easy_setopt(easy, CURLOPT_URL, stream.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (!agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, "vindaro-songs");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &RelayCallbacks::OpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, relay.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Relay::Received);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, relay.get());
  if (const std::string r = CurlRange(range); !r.empty())
    curl_easy_setopt(easy, CURLOPT_RANGE, r.c_str());  // copied by libcurl
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return nullptr;

  // Until the first bytes of the body, or the end: then the answer's head is known.
  while (!relay->bodyStarted_ && relay->Pump(std::chrono::milliseconds(1000))) {
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &relay->status_);
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) relay->length_ = static_cast<std::uint64_t>(length);
  relay->contentRange_ = HeaderOf(easy, "Content-Range");
  relay->contentType_ = HeaderOf(easy, "Content-Type");
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  relay->framed_ =
      version >= CURL_HTTP_VERSION_2_0 ||
      rules::FindNoCase(HeaderOf(easy, "Transfer-Encoding"), "chunked") != std::string_view::npos;
  return relay;
}

Relay::~Relay() {
  if (joined_) relays_->Leave(multi_);
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

std::size_t Relay::Received(char* data, std::size_t size, std::size_t count, void* self) {
  auto& relay = *static_cast<Relay*>(self);
  relay.bodyStarted_ = true;
  relay.pending_.append(data, size * count);
  return size * count;
}

bool Relay::Pump(std::chrono::milliseconds wait) {
  if (done_) return false;
  if (relays_->Cut()) {
    done_ = true;
    problem_ = "the service is ending";
    return false;
  }
  int running = 0;
  if (curl_multi_perform(multi_, &running) != CURLM_OK) {
    done_ = true;
    problem_ = "the transfer could not go on";
    return false;
  }
  if (running == 0) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK)
        problem_ = curl_easy_strerror(message->data.result);
    }
    done_ = true;
    return false;
  }
  curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  return true;  // a cut that woke the poll is seen at the next round
}

long Relay::Read(char* buffer, std::size_t most) {
  while (taken_ == pending_.size()) {
    pending_.clear();
    taken_ = 0;
    if (done_ || !Pump(std::chrono::milliseconds(1000))) {
      if (taken_ < pending_.size()) break;  // the last bytes came with the end
      return problem_.empty() ? 0 : -1;
    }
  }
  const std::size_t n = std::min(most, pending_.size() - taken_);
  std::memcpy(buffer, pending_.data() + taken_, n);
  taken_ += n;
  delivered_ += n;
  return static_cast<long>(n);
}

}  // namespace songs
