/*
 * Carries out desktop requests by starting command-line programs, after checking that the bus or
 * program needed is there. Most go through SpawnDetached, which forks twice so that the started
 * program is no child of this process. Keeping the machine awake is different: its child is kept
 * in a member and killed to end the effect. Taskbar state and progress are stored under a mutex
 * and sent together as one signal.
 */
#include "platform/desktop.h"

#include <spawn.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/process.h"

extern char** environ;

namespace korvindel::platform {
namespace {

bool HasProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With "/usr/bin:/bin" the pieces end at 8 and 13; start then becomes 14, past the size, and the
  // loop stops.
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

bool HasSystemBus() {
  // Tests that the socket exists, without connecting to it.
  return access("/run/dbus/system_bus_socket", F_OK) == 0;
}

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
    // 501 and 509 of 1000 both give 50, so the second sends nothing. The initial -1 lets a first 0
    // percent through.
    if (percent == last_percent_) return;
    last_percent_ = percent;
    Emit();
  }
  void KeepAwake(bool on) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on) {
      // A second request while one is active changes nothing.
      if (inhibitor_ || !HasSystemBus() || !HasProgram("systemd-inhibit")) return;
      inhibitor_ = std::make_unique<ChildProcess>();
      // The inhibitor lasts as long as the command it wraps, hence a sleep without end. If the
      // start fails, the pointer is reset so that a later call can try again.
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
    // True means that systemctl was started, not that the power-off was accepted.
    return SpawnDetached({"systemctl", "poweroff"});
  }
  void PlaySound(const std::string& path) override {
    if (path.empty() || access(path.c_str(), R_OK) != 0) return;
    // paplay needs a running sound server; without one ALSA's player is the only chance.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool sound_server =
        runtime != nullptr && access((std::string(runtime) + "/pulse/native").c_str(), F_OK) == 0;
    // aplay also gets its turn when paplay cannot be started, but not when paplay starts and then
    // fails.
    if (sound_server && SpawnDetached({"paplay", path})) return;
    SpawnDetached({"aplay", "-q", path});
  }
  void Open(const std::string& path) override {
    if (!IsOpenableTarget(path) || !HasProgram("xdg-open")) return;
    SpawnDetached({"xdg-open", path});
  }

 private:
  // The caller must hold mutex_, since this reads both progress_ and state_.
  void Emit() {
    if (!HasSessionBus()) return;
    char props[160];
    // Written in GVariant text form: half done gives {'progress': <0.500>, 'progress-visible':
    // <true>}. Indeterminate is shown like Normal.
    std::snprintf(props, sizeof props, "{'progress': <%.3f>, 'progress-visible': <%s>}", progress_,
                  state_ == TaskbarState::NoProgress ? "false" : "true");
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
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which outlive the spawn because this function waits
  // for the intermediate child.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // A pipe tells the parent whether the grandchild started; the intermediate child exits at
  // once so the grandchild is re-parented and never becomes a zombie of ours. Everything that
  // allocates is prepared before fork(): the child of a threaded process may only make
  // async-signal-safe calls.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int status_pipe[2];
  // Close-on-exec keeps the started program from inheriting the pipe.
  if (pipe2(status_pipe, O_CLOEXEC) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(status_pipe[0]);
    close(status_pipe[1]);
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  if (child == 0) {
    // A new session detaches the program from our terminal and its signals.
    setsid();
    pid_t grandchild = 0;
    const int rc = posix_spawnp(&grandchild, args[0], &actions, nullptr, args.data(), environ);
    const char ok = rc == 0 ? 1 : 0;
    (void)!write(status_pipe[1], &ok, 1);
    // Unlike exit, this skips the exit handlers and stdio flushing copied from the parent.
    _exit(0);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Our write end must be closed before reading; otherwise, if the child died without writing, the
  // read would never see end of file.
  close(status_pipe[1]);
  char ok = 0;
  const bool started = read(status_pipe[0], &ok, 1) == 1 && ok == 1;
  close(status_pipe[0]);
  int status = 0;
  // Reaps the intermediate child, retrying when a signal interrupts the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return started;
}

bool IsOpenableTarget(std::string_view target) {
  return target.starts_with("/") || target.starts_with("http://") || target.starts_with("https://");
}

}  // namespace korvindel::platform
