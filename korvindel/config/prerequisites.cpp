/*
 * Finds out whether Java, the SupTitle plug-in and an AviSynth library are present by running a
 * program, looking for a file and loading a library. System() fills an environment with functions
 * that reach the real system. The Detect functions go through that environment alone and call its
 * members without checking them, so a test must set those its detector uses.
 */
#include "korvindel/config/prerequisites.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace korvindel::config {
namespace {

// args[0] must be a path, since posix_spawn does not search PATH. The pointers in argv borrow the
// strings of args and are valid only as long as those are.
int RunQuietly(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading /dev/null gives the child an immediate end of file, so it cannot wait for input from
  // the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait. Trying again collects the child, which would otherwise remain
  // a zombie with its exit code unread.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal has no exit code and counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because access with X_OK also succeeds for a folder that may
  // be entered.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

PrerequisiteEnvironment PrerequisiteEnvironment::System() {
  PrerequisiteEnvironment env;
  env.getenv = [](std::string_view name) -> std::optional<std::string> {
    // std::getenv needs a terminated string, which a string_view does not promise, hence the copy.
    // A variable set to nothing comes back as "", not as nullopt.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  std::error_code ec;
  // If the link cannot be read the path is empty, and so is program_dir; nothing is thrown.
  env.program_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  env.run = RunQuietly;
  env.library_loads = [](const std::string& library) {
    // Loading proves more than the file's presence: it also fails when a library this one depends
    // on is missing.
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
  };
  env.is_executable = IsExecutableFile;
  env.exists = [](const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
  return env;
}

std::optional<std::string> DetectJava(const PrerequisiteEnvironment& env) {
  std::string java;
  const std::optional<std::string> home = env.getenv("JAVA_HOME");
  // A JAVA_HOME that is set decides alone: if its java is missing or fails, PATH is not tried.
  if (home && !home->empty()) {
    java = *home + "/bin/java";
  } else {
    const std::string path = env.getenv("PATH").value_or("");
    std::size_t start = 0;
    // The comparison includes path.size() so that the search ends just past the last entry.
    // "/usr/bin:/bin" has 13 characters: the entries are 0 to 8 and 9 to 13, then start becomes 14
    // and the loop ends.
    while (start <= path.size()) {
      std::size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      // An empty PATH entry means the current folder; a found Java must not depend on it.
      if (end > start) {
        const std::string candidate = path.substr(start, end - start) + "/java";
        if (env.is_executable(candidate)) {
          java = candidate;
          break;
        }
      }
      start = end + 1;
    }
  }
  if (java.empty()) return std::nullopt;
  // Only the first candidate is run; if it fails, later PATH entries are not tried.
  if (env.run({java, "-version"}) != 0) return std::nullopt;
  return java;
}

bool DetectDotNet4(const PrerequisiteEnvironment& env) {
  return env.exists(env.program_dir + "/SupTitle/SupTitle.so");
}

bool DetectAvisynth(const PrerequisiteEnvironment& env) {
  // A name with a slash is opened as that path; the bare name goes through the loader's own
  // search.
  return env.library_loads(env.program_dir + "/libavisynth.so") ||
         env.library_loads("libavisynth.so");
}

}  // namespace korvindel::config
