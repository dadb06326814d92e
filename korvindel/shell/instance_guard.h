// Single-instance guard: the first instance holds an flock'ed lock file in the user's runtime
// folder and listens on a local socket beside it; a second start finds the lock taken, asks
// the first instance through the socket to raise its window, and gives up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace korvindel::shell {

class InstanceGuard {
 public:
  // The folder the lock and socket live in: $XDG_RUNTIME_DIR, else a private folder
  // /tmp/korvindel-UID created with mode 0700.
  static std::string DefaultRuntimeDir();

  // Tries to become the running instance. On success returns the guard, whose listener calls
  // on_raise_request (from its own thread) each time a later start asks. When another instance
  // holds the lock, asks it to raise and returns nullptr.
  static std::unique_ptr<InstanceGuard> Acquire(const std::string& runtime_dir,
                                                std::function<void()> on_raise_request);

  ~InstanceGuard();  // stops and joins the listener, releases the lock
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

 private:
  InstanceGuard() = default;
  void Listen();

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::string socket_path_;
  std::function<void()> on_raise_;
  std::thread listener_;
};

}  // namespace korvindel::shell
