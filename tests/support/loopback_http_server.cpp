#include "tests/support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace korvindel::test_support {
namespace {

constexpr std::size_t kMaxRequestBytes = 16384;

std::string ReasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    // Any other code, such as 500, gets a placeholder phrase; the number carries the meaning.
    default:
      return "Status";
  }
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that hung
    // up into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::chrono::milliseconds lifetime)
    : handler_(std::move(handler)), end_(std::chrono::steady_clock::now() + lifetime) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the socket already listens: a client that connects earlier waits in the
  // backlog. The handler runs on this thread, not the test's.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // The thread must be joined before the socket is closed, as it still polls that descriptor.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string LoopbackHttpServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> LoopbackHttpServer::paths() const {
  std::vector<std::string> paths;
  // Walks one copied snapshot, so the lock is not held here.
  for (const Request& r : requests()) paths.push_back(r.path);
  return paths;
}

void LoopbackHttpServer::Serve() {
  while (!stop_ && std::chrono::steady_clock::now() < end_) {
    pollfd in{listener_, POLLIN, 0};
    if (::poll(&in, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::Answer(int connection) {
  // The request head, up to the blank line (a GET has no body).
  std::string head;
  // The limit is checked between reads, so a head of 16383 bytes can still grow to 20479.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes) {
    pollfd in{connection, POLLIN, 0};
    if (stop_ || ::poll(&in, 1, 50) < 0) return;
    // A hang-up goes on to recv, which returns 0 and ends the wait.
    if ((in.revents & (POLLIN | POLLHUP)) == 0) {
      if (std::chrono::steady_clock::now() >= end_) return;
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  const std::size_t line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const std::size_t first = line.find(' ');
  const std::size_t second = line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  request.method = line.substr(0, first);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4.
  request.path = line.substr(first + 1, second - first - 1);
  // `at` stands on the line break before a header, hence the + 2.
  for (std::size_t at = line_end; at != std::string::npos && at + 2 < head.size();) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string header = head.substr(at + 2, next - at - 2);
    if (strncasecmp(header.c_str(), "User-Agent: ", 12) == 0) request.userAgent = header.substr(12);
    at = next;
  }
  {
    // Recorded before the handler runs, so delayed or unsent replies count too. The lock ends with
    // the block, letting the handler call requests().
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  const Reply reply = handler_(request);
  // A slow server: nothing is sent until the delay has passed (or the server is stopped).
  const auto answer_at = std::chrono::steady_clock::now() + reply.delay;
  while (!stop_ && std::chrono::steady_clock::now() < answer_at) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (stop_) return;
  std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonOf(reply.status) +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                      "\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) bytes += name + ": " + value + "\r\n";
  bytes += "\r\n";
  bytes += reply.body;
  SendAll(connection, bytes);
}

}  // namespace korvindel::test_support
