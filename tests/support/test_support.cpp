/*
 * Runs external commands in three ways, builds ffmpeg command lines for generated clips, and moves
 * whole files to and from memory. A clip goes from its recipe through an argument list to a
 * spawned ffmpeg, with no shell between. The capturing runner instead sends the child's two
 * streams to files and reads them back once the child has ended. The sandbox setup changes this
 * process's own environment, so it has to come before the commands that should see it.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace korvindel::test_support {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A backslash escapes nothing inside single quotes, so the quoting is closed, an escaped
      // quote added, and quoting reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CommandOutput RunShell(const std::string& command) {
  CommandOutput result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  // Output is drained to its end before pclose waits, since a command facing a full pipe would
  // block and not exit.
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool RunQuiet(std::vector<std::string> argv) {
  if (argv.empty()) return false;
  std::vector<char*> pointers;
  // These pointers borrow the strings of the by-value argv, which must stay unchanged until the
  // spawn.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns an error number rather than -1; on any nonzero value there is no child to
  // wait for.
  if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CapturedRun RunCapturing(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::filesystem::path& scratch) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::filesystem::path out_path = scratch / "out.txt";
  const std::filesystem::path err_path = scratch / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the test process keeps its own environment; a variable already
    // present is overwritten.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    // execv does not search PATH and returns only on failure.
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process; the caller
    // then sees exit code 127.
    _exit(127);
  }
  CapturedRun result;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = ReadWhole(out_path);
  result.err = ReadWhole(err_path);
  return result;
}

std::vector<std::string> MediaCommand(const MediaRecipe& recipe, const std::string& out) {
  std::vector<std::string> argv = {
      "ffmpeg",
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=" + recipe.size + ":rate=" + recipe.rate + ":duration=" + recipe.duration_s,
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:sample_rate=48000:duration=" + recipe.duration_s};
  // ffmpeg numbers inputs in order, so the first one added here is input 2.
  for (const std::string& input : recipe.inputs) argv.insert(argv.end(), {"-i", input});
  argv.insert(argv.end(), recipe.streams.begin(), recipe.streams.end());
  argv.insert(argv.end(),
              {"-c:v", "libx264", "-preset", "ultrafast", "-x264-params", "force-cfr=1"});
  argv.insert(argv.end(), recipe.codecs.begin(), recipe.codecs.end());
  argv.insert(argv.end(), recipe.output.begin(), recipe.output.end());
  argv.push_back(out);
  return argv;
}

bool MakeSmallClip(const std::filesystem::path& out, const SmallClip& clip) {
  MediaRecipe recipe;
  recipe.codecs = {
      "-c:a", "ac3", "-b:a", clip.audio_bitrate, "-metadata:s:a:0", "language=" + clip.language};
  if (clip.m2ts) {
    recipe.output = {"-f", "mpegts", "-mpegts_m2ts_mode", "1", "-mpegts_start_pid", "0x1011"};
  }
  return RunQuiet(MediaCommand(recipe, out.string()));
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg the file's size; -1 stands for a file that did not open, and
  // returns empty just as size 0 does.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0) return {};
  std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // After a short read, only the bytes that arrived are kept, without the zero-filled rest.
  if (!in) bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void MakeUserSandbox(const std::filesystem::path& root) {
  std::filesystem::remove_all(root);
  for (const char* d : {"config", "cache", "home", "media"})
    std::filesystem::create_directories(root / d);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  unsetenv("KORVINDEL_PROGRAM_DIR");
}

}  // namespace korvindel::test_support
