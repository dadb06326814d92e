// Child processes without a shell. The program builds command lines as single texts (the way
// the tools document them); they are split into argv with the Windows rules, so a quoted path
// holding blanks, quotes or backslashes reaches the tool intact.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvindel::platform {

// Splits a command line into arguments: blanks and tabs separate arguments outside quotes,
// '"' opens and closes a quoted run, 2n backslashes before a quote give n backslashes and the
// quote delimits, 2n+1 give n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Quotes one argument so that SplitCommandLine gives it back byte for byte: wrapped in double
// quotes, embedded quotes escaped, backslashes before a quote or the closing quote doubled.
std::string QuoteArgument(std::string_view argument);

// Where a child's standard output (and, for a log file, its standard error) goes.
struct OutputTarget {
  enum class Kind { Inherit, Pipe, LogFile };
  Kind kind = Kind::Inherit;
  size_t pipe_size_bytes = 0;  // 0 = the system default
  std::string log_path;

  static OutputTarget Inherit() { return {}; }
  static OutputTarget Pipe(size_t size_bytes) { return {Kind::Pipe, size_bytes, {}}; }
  static OutputTarget LogFile(std::string path) { return {Kind::LogFile, 0, std::move(path)}; }
};

enum class Priority { Normal, Idle };

// Debug mode: the child writes to our own standard output and error; the pipe or log file is
// still created so that readers find it, but it stays empty.
enum class OutputMode { Redirected, Debug };

// Exit code reported for a child that could not be started (never a real exit status, which
// lies in 0..255, nor a signal, which is reported as 128 + signal number).
inline constexpr uint32_t kStartFailedExitCode = 0xFFFFFFFFu;

// One child process. Start and Wait run on one thread (the pipeline); Kill, ReadAvailable and
// Title may be called from another (the GUI's status timer) at any time.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the command line in its own process group. Returns false (and sets error()) when
  // the command line is empty, the output cannot be prepared or the program cannot be run.
  // `library_dir`, when given, goes first on the child's LD_LIBRARY_PATH (x264 finds the
  // script host it loads by name there).
  bool Start(std::string_view command_line, const OutputTarget& output, Priority priority,
             OutputMode mode, const std::string& library_dir = {});
  // Blocks until the child ends; returns its exit status, 128 + signal for a child killed by a
  // signal, 0 when it was killed through Kill(), kStartFailedExitCode when it never started.
  // Closes the pipe afterwards.
  uint32_t Wait();

  // Kills the child's whole process group. Harmless when nothing runs.
  void Kill();

  // Reads what the pipe holds right now, at most max_bytes, without blocking. Empty when
  // there is no pipe or nothing waits.
  std::string ReadAvailable(size_t max_bytes);

  // The console-title equivalent: the last title the child set with ESC ] 0 ; or ESC ] 2 ;
  // in its log, else its program name, a blank and the last progress line of its log. Empty
  // when no log is being written.
  std::string Title() const;

  // The end of what the last child wrote (at most kOutputTailBytes): what was read from its
  // pipe, with whatever was left in it when the child ended, or the end of its log file. For
  // the error log, which should say why a tool failed, not only that it did.
  std::string OutputTail() const;
  static constexpr size_t kOutputTailBytes = 4096;

  pid_t pid() const;
  const std::string& error() const { return error_; }

 private:
  void CloseFds();
  void KeepTail(std::string_view bytes);

  mutable std::mutex mutex_;
  pid_t pid_ = -1;
  bool reaped_ = true;
  bool killed_ = false;
  int pipe_read_fd_ = -1;
  std::string log_path_;
  std::string program_name_;
  std::string error_;
  std::string pipe_tail_;
};

// The title a console would show for a tool whose log ends with tail (see ChildProcess::Title).
std::string TitleFromLogTail(std::string_view program_name, std::string_view tail);

}  // namespace korvindel::platform
