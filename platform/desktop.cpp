#include "platform/desktop.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/process.h"

namespace korvindel::platform {
namespace {

bool HasProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && address[0] != '\0' && HasProgram("gdbus");
}

bool HasSystemBus() { return access("/run/dbus/system_bus_socket", F_OK) == 0; }

class SystemDesktopImpl : public Desktop {
 public:
  void SetTaskbarState(TaskbarState state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    Emit();
  }
  void SetTaskbarProgress(int value, int maximum) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = maximum > 0 ? static_cast<double>(value) / maximum : 0.0;
    // One update per whole percent is enough for a launcher, and each costs a process.
    int percent = static_cast<int>(progress_ * 100);
    if (percent == last_percent_) return;
    last_percent_ = percent;
    Emit();
  }
  void KeepAwake(bool on) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on) {
      if (inhibitor_ || !HasSystemBus() || !HasProgram("systemd-inhibit")) return;
      inhibitor_ = std::make_unique<ChildProcess>();
      if (!inhibitor_->Start("systemd-inhibit --what=sleep:idle --who=Korvindel "
                             "\"--why=A job is running\" --mode=block sleep infinity",
                             OutputTarget::Inherit(), Priority::Normal, OutputMode::Redirected))
        inhibitor_.reset();
    } else if (inhibitor_) {
      inhibitor_->Kill();
      inhibitor_->Wait();
      inhibitor_.reset();
    }
  }
  bool PowerOff() override {
    if (!HasSystemBus() || !HasProgram("systemctl")) return false;
    return SpawnDetached({"systemctl", "poweroff"});
  }
  void PlaySound(const std::string& path) override {
    if (path.empty() || access(path.c_str(), R_OK) != 0) return;
    if (HasProgram("paplay")) {
      SpawnDetached({"paplay", path});
    } else if (HasProgram("aplay")) {
      SpawnDetached({"aplay", "-q", path});
    }
  }
  void Open(const std::string& path) override {
    if (path.empty() || !HasProgram("xdg-open")) return;
    SpawnDetached({"xdg-open", path});
  }

 private:
  void Emit() {
    if (!HasSessionBus()) return;
    char props[160];
    std::snprintf(props, sizeof props, "{'progress': <%.3f>, 'progress-visible': <%s>}",
                  progress_, state_ == TaskbarState::NoProgress ? "false" : "true");
    SpawnDetached({"gdbus", "emit", "--session", "--object-path", "/com/korvindel/Korvindel",
                   "--signal", "com.canonical.Unity.LauncherEntry.Update",
                   "application://korvindel.desktop", props});
  }

  std::mutex mutex_;
  TaskbarState state_ = TaskbarState::NoProgress;
  double progress_ = 0;
  int last_percent_ = -1;
  std::unique_ptr<ChildProcess> inhibitor_;
};

}  // namespace

Desktop& SystemDesktop() {
  static SystemDesktopImpl desktop;
  return desktop;
}

bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::string command;
  for (const auto& a : argv) command += (command.empty() ? "" : " ") + QuoteArgument(a);
  // A ChildProcess would have to be waited for; a double fork hands the grandchild to init.
  std::vector<std::string> args = SplitCommandLine(command);
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  std::string program = args[0];
  if (program.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(start, end - start) + "/" + args[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
      start = end + 1;
    }
  }
  if (access(program.c_str(), X_OK) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    execv(program.c_str(), raw.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace korvindel::platform
