/*
 * Lets one process own a lock file and hear from later starts. Acquire takes the lock, binds a
 * socket and starts the thread that runs Listen; a start that finds the lock taken sends a request
 * through AskToRaise and gets no guard. If the lock file cannot be opened or the socket cannot be
 * set up, the caller still gets a guard, only without a listener.
 */
#include "korvindel/shell/instance_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace korvindel::shell {
namespace {

constexpr char kLockName[] = "/korvindel.lock";
constexpr char kSocketName[] = "/korvindel.sock";
constexpr char kRaiseRequest[] = "raise\n";

// The path must fit with its terminating zero: sun_path holds 108 bytes on Linux, so 107
// characters pass and 108 are refused.
bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void AskToRaise(const std::string& socket_path) {
  sockaddr_un address;
  if (!FillAddress(socket_path, &address)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)!::write(fd, kRaiseRequest, sizeof kRaiseRequest - 1);
  }
  ::close(fd);
}

}  // namespace

std::string InstanceGuard::DefaultRuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  // Without a runtime folder, a private folder of our own; one owned by someone else or open
  // to others is not trusted with the lock.
  std::string dir = "/tmp/korvindel-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  // The mkdir result is ignored because the folder usually exists already; these checks decide.
  // lstat does not follow a symbolic link, so a link fails S_ISDIR. Mode 0750 & 077 leaves 050 and
  // is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return dir;
}

std::unique_ptr<InstanceGuard> InstanceGuard::Acquire(const std::string& runtime_dir,
                                                      std::function<void()> on_raise_request) {
  std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
  guard->on_raise_ = std::move(on_raise_request);
  if (runtime_dir.empty()) return guard;  // nowhere to coordinate: run unguarded

  const std::string lock_path = runtime_dir + kLockName;
  guard->socket_path_ = runtime_dir + kSocketName;
  // An flock belongs to the open file, so a started program that inherited the descriptor would
  // keep the lock after this process ended. Hence O_CLOEXEC.
  guard->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (guard->lock_fd_ < 0) return guard;
  if (::flock(guard->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    AskToRaise(guard->socket_path_);
    return nullptr;  // the destructor closes the lock file descriptor
  }

  // We hold the lock, so a socket file left there belongs to a dead instance.
  ::unlink(guard->socket_path_.c_str());
  sockaddr_un address;
  if (!FillAddress(guard->socket_path_, &address)) return guard;
  // Non-blocking, so a client that vanishes between poll and accept cannot hold Listen away from
  // the stop pipe.
  guard->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (guard->listen_fd_ < 0) return guard;
  if (::bind(guard->listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(guard->listen_fd_, 4) != 0 || ::pipe2(guard->stop_pipe_, O_CLOEXEC) != 0) {
    ::close(guard->listen_fd_);
    // Back to -1 so that the destructor does not close the descriptor a second time.
    guard->listen_fd_ = -1;
    return guard;
  }
  // The raw pointer stays valid because the destructor joins the thread before any member goes.
  guard->listener_ = std::thread([g = guard.get()] { g->Listen(); });
  return guard;
}

void InstanceGuard::Listen() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the socket, so a stop wins over a waiting client.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Read the short request with a bounded wait, so a silent client cannot block us.
    char buffer[16] = {};
    pollfd in{client, POLLIN, 0};
    if (::poll(&in, 1, 1000) > 0 && ::read(client, buffer, sizeof buffer - 1) > 0 &&
        std::strncmp(buffer, kRaiseRequest, sizeof kRaiseRequest - 1) == 0 && on_raise_) {
      // Runs on the listener thread. The callback must not destroy the guard, since the destructor
      // would then join its own thread.
      on_raise_();
    }
    ::close(client);
  }
}

InstanceGuard::~InstanceGuard() {
  if (listener_.joinable()) {
    (void)!::write(stop_pipe_[1], "x", 1);
    listener_.join();
  }
  for (int fd : {stop_pipe_[0], stop_pipe_[1], listen_fd_}) {
    if (fd >= 0) ::close(fd);
  }
  // Removed while the lock is still held; after the release a new instance could have bound its
  // own socket here, and this would delete it.
  if (listen_fd_ >= 0) ::unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);  // closing releases the flock
}

}  // namespace korvindel::shell
