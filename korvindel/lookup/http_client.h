// Plain GET requests to one web service through libcurl, bounded in time and size: the title
// lookup and the update check run on worker threads, and neither may hang the program or its
// exit, nor take in more than the buffer their answers were sized for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "korvindel/config/network_services.h"

namespace korvindel::lookup {

struct HttpLimits {
  // Name resolution (3 s) and connecting (8 s) together: libcurl's connect phase holds both.
  std::chrono::milliseconds connect{3000 + 8000};
  // Sending and receiving: a request fails once no byte moved for this long (libcurl counts
  // whole seconds).
  std::chrono::milliseconds stall{5000};
  // Every request of one HttpSession together, redirects included.
  std::chrono::milliseconds total{20000};
  // At most this many redirects per request, each to http(s) on the session's own host.
  int redirects = 5;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  // The body stopped at a chunk that would not have fitted the buffer (one byte to spare).
  bool truncated = false;
};

// One session with one service: requests share the time budget, are made with the given
// agent name (none when empty), and give up as soon as `cancel` turns true.
class HttpSession {
 public:
  HttpSession(config::ServiceAddress service, HttpLimits limits, std::string agent = {},
              const std::atomic<bool>* cancel = nullptr);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // GET service + path (path starts with "/"). The body is read into a buffer of
  // buffer_bytes: reading stops before a chunk that would not fit with one byte to spare.
  // Nothing on a transport failure, a time-out, a cancel or a redirect that is not followed
  // (another host, another scheme than http(s), too many).
  std::optional<HttpAnswer> Get(const std::string& path, std::size_t buffer_bytes);

 private:
  struct Handle;
  config::ServiceAddress service_;
  HttpLimits limits_;
  std::string agent_;
  const std::atomic<bool>* cancel_;
  std::chrono::steady_clock::time_point deadline_;
  Handle* handle_ = nullptr;
};

}  // namespace korvindel::lookup
