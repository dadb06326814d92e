/*
 * Starts helper programs that run on after the call. PlaySoundAsync and OpenWithDesktop only
 * choose an argument list; SpawnDetached does the starting through a short-lived intermediate
 * child, which reports the outcome back over a pipe. Arguments travel as separate strings, so
 * blanks in a path need no quoting.
 */
#include "korvindel/shell/desktop_services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace korvindel::shell {
namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  // The pointers borrow from argv, which has to stay unchanged until the spawn is done.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // A pipe tells the parent whether the grandchild started; the intermediate child exits at
  // once so the grandchild is re-parented and never becomes a zombie of ours.
  // Everything that allocates is prepared before fork(): the child of a threaded process may
  // only make async-signal-safe calls.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int status_pipe[2];
  // Close-on-exec keeps the started program from inheriting the write end, which would hold the
  // pipe open for as long as it runs.
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  if (child == 0) {
    ::setsid();
    pid_t grandchild = 0;
    const int rc = ::posix_spawnp(&grandchild, args[0], &actions, nullptr, args.data(), environ);
    const char ok = rc == 0 ? 1 : 0;
    (void)!::write(status_pipe[1], &ok, 1);
    ::_exit(0);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(status_pipe[1]);
  // Stays 0 when the intermediate child ends without writing: with the parent's write end closed,
  // the read then returns 0 bytes.
  char ok = 0;
  const bool started = ::read(status_pipe[0], &ok, 1) == 1 && ok == 1;
  ::close(status_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return started;
}

void PlaySoundAsync(const std::string& path) {
  if (!FileExists(path)) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool sound_server =
      runtime != nullptr && ::access((std::string(runtime) + "/pulse/native").c_str(), F_OK) == 0;
  // Falls through to aplay only when paplay cannot be started; a later playback failure goes
  // unnoticed.
  if (sound_server && SpawnDetached({"paplay", path})) return;
  SpawnDetached({"aplay", "-q", path});
}

bool OpenWithDesktop(const std::string& target) {
  if (target.empty()) return false;
  const std::string_view t = target;
  const bool web = t.starts_with("http://") || t.starts_with("https://");
  const bool local = t.starts_with("/");
  if (!web && !local) return false;
  return SpawnDetached({"xdg-open", target});
}

}  // namespace korvindel::shell
