// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, run on a thread of the test
// process, standing in for the outside web services. It answers each GET through the test's
// handler, records every request in order, and stops when destroyed or, at the latest, after
// its lifetime, so a test that forgets it cannot hang.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvindel::test_support {

class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string userAgent;  // "" when the request had none
  };
  struct Reply {
    // A constructor rather than an aggregate, so that {status, body} leaves the rest default.
    Reply(int status_code = 200, std::string text = {},
          std::vector<std::pair<std::string, std::string>> extra_headers = {},
          std::chrono::milliseconds wait = std::chrono::milliseconds(0))
        : status(status_code),
          body(std::move(text)),
          headers(std::move(extra_headers)),
          delay(wait) {}
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Wait this long before answering (a slow server).
    std::chrono::milliseconds delay{0};
  };
  using Handler = std::function<Reply(const Request& request)>;

  explicit LoopbackHttpServer(Handler handler,
                              std::chrono::milliseconds lifetime = std::chrono::seconds(60));
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string origin() const;
  std::vector<Request> requests() const;
  std::vector<std::string> paths() const;

 private:
  void Serve();
  void Answer(int connection);

  Handler handler_;
  std::chrono::steady_clock::time_point end_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace korvindel::test_support
