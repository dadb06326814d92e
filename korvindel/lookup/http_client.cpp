/*
 * Performs GET requests to one service with libcurl under a shared deadline, a size limit and a
 * cancel flag. An HttpSession fixes its deadline when it is built, and each Get spends from what
 * is left of it. Get follows redirects itself: every hop sets up the handle anew, performs one
 * transfer and passes the target through AllowedRedirect before the next. Write and Progress are
 * called by libcurl during the transfer, and each can stop it through its return value.
 */
#include "korvindel/lookup/http_client.h"

#include <curl/curl.h>

#include <strings.h>
#include <algorithm>
#include <mutex>

namespace korvindel::lookup {
namespace {

struct Sink {
  std::string* body = nullptr;
  std::size_t buffer_bytes = 0;
  bool truncated = false;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  // The answer is held in a fixed buffer: a chunk that would not fit with one byte to spare
  // ends the reading, and what came before it is the body.
  if (sink->body->size() + bytes + 1 > sink->buffer_bytes) {
    // Returning less than was offered makes libcurl stop with CURLE_WRITE_ERROR; this flag lets
    // Get tell that from a real failure. With buffer_bytes 10, chunks of 4, 4 and 2 bytes leave a
    // body of 8, because 8 + 2 + 1 exceeds 10.
    sink->truncated = true;
    return 0;
  }
  sink->body->append(data, bytes);
  return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

// Where a redirect may lead: http(s) on our own host. Answers the absolute address, or
// nothing for any other target.
std::optional<std::string> AllowedRedirect(const char* target, const std::string& host) {
  if (target == nullptr) return std::nullopt;
  CURLU* url = curl_url();
  if (url == nullptr) return std::nullopt;
  std::optional<std::string> allowed;
  char* scheme = nullptr;
  char* target_host = nullptr;
  char* full = nullptr;
  if (curl_url_set(url, CURLUPART_URL, target, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &target_host, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK) {
    const bool web = strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0;
    if (web && strcasecmp(target_host, host.c_str()) == 0) allowed = full;
  }
  curl_free(scheme);
  curl_free(target_host);
  curl_free(full);
  curl_url_cleanup(url);
  return allowed;
}

long Milliseconds(std::chrono::steady_clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

struct HttpSession::Handle {
  CURL* curl = nullptr;
};

HttpSession::HttpSession(config::ServiceAddress service, HttpLimits limits, std::string agent,
                         const std::atomic<bool>* cancel)
    : service_(std::move(service)),
      limits_(limits),
      agent_(std::move(agent)),
      cancel_(cancel),
      deadline_(std::chrono::steady_clock::now() + limits.total) {
  static std::once_flag global;
  // Process-wide setup, done by the first session; others built at the same moment wait in
  // call_once until it is finished.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  handle_ = new Handle{curl_easy_init()};
}

HttpSession::~HttpSession() {
  if (handle_->curl != nullptr) curl_easy_cleanup(handle_->curl);
  delete handle_;
}

std::optional<HttpAnswer> HttpSession::Get(const std::string& path, std::size_t buffer_bytes) {
  CURL* curl = handle_->curl;
  if (curl == nullptr) return std::nullopt;
  std::string url = service_.Origin() + path;
  // With redirects at 5 the loop makes up to 6 requests; a sixth answer that redirects again ends
  // in nothing.
  for (int hop = 0; hop <= limits_.redirects; ++hop) {
    const long left_ms = Milliseconds(deadline_ - std::chrono::steady_clock::now());
    // Milliseconds cuts fractions, so 0.6 ms left counts as 0 and ends here; passed on, a 0 would
    // tell CURLOPT_TIMEOUT_MS to set no limit.
    if (left_ms <= 0 || (cancel_ != nullptr && cancel_->load())) return std::nullopt;
    HttpAnswer answer;
    Sink sink{&answer.body, buffer_bytes, false};
    // Clears the options of the previous hop, including the pointer to its Sink, while libcurl
    // keeps open connections for reuse.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (!agent_.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, agent_.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min(left_ms, Milliseconds(limits_.connect)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left_ms);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounded up to whole seconds and at least 1: 5000 ms gives 5 and 5001 gives 6, while a 0
    // would switch the stall check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, (Milliseconds(limits_.stall) + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel_));
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.truncated)) return std::nullopt;
    answer.truncated = sink.truncated;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status < 300 || answer.status > 399) return answer;
    char* target = nullptr;
    // The string belongs to the handle, so it is copied into url before the next reset and
    // transfer.
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
    // A redirect without a target is the answer itself.
    if (target == nullptr) return answer;
    const std::optional<std::string> next = AllowedRedirect(target, service_.host);
    if (!next) return std::nullopt;
    url = *next;
  }
  return std::nullopt;
}

}  // namespace korvindel::lookup
