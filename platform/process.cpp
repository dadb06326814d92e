#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace korvindel::platform {

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool in_quotes = false;
    while (i < n) {
      char c = line[i];
      if (!in_quotes && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
          // An even count leaves the quote to delimit on the next round.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, "" stands for one literal quote (the C run time's rule).
        if (in_quotes && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        in_quotes = !in_quotes;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteArgument(std::string_view argument) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, '\\');
  out.push_back('"');
  return out;
}

namespace {

// A program named without a folder is looked up on PATH here, before fork, because the child
// of a threaded program may only make async-signal-safe calls.
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

void CloseFrom(int first, int last_exclusive) {
  if (first >= last_exclusive) return;
#ifdef SYS_close_range
  if (syscall(SYS_close_range, static_cast<unsigned>(first),
              static_cast<unsigned>(last_exclusive - 1), 0u) == 0)
    return;
#endif
  for (int fd = first; fd < last_exclusive && fd < 65536; ++fd) close(fd);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ChildProcess::~ChildProcess() {
  // A child still running when its owner goes away is killed rather than left behind.
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running = pid_ > 0 && !reaped_;
  }
  if (running) {
    Kill();
    Wait();
  }
  CloseFds();
}

void ChildProcess::CloseFds() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pipe_read_fd_ >= 0) close(pipe_read_fd_);
  pipe_read_fd_ = -1;
}

bool ChildProcess::Start(std::string_view command_line, const OutputTarget& output,
                         Priority priority, OutputMode mode, const std::string& library_dir) {
  CloseFds();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = -1;
    reaped_ = true;
    killed_ = false;
    log_path_.clear();
    program_name_.clear();
    error_.clear();
    pipe_tail_.clear();
  }
  std::vector<std::string> args = SplitCommandLine(command_line);
  if (args.empty()) {
    error_ = "empty command line";
    return false;
  }
  const std::string program = ResolveProgram(args[0]);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Built before fork: the child may only call async-signal-safe functions.
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  if (!library_dir.empty()) {
    std::string path = "LD_LIBRARY_PATH=" + library_dir;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) {
        if ((*e)[16] != '\0') path += std::string(":") + (*e + 16);
      } else {
        env_strings.emplace_back(*e);
      }
    }
    env_strings.push_back(path);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  const bool debug = mode == OutputMode::Debug;
  int out_fd = -1;  // what becomes the child's stdout (and stderr for a log)
  int pipe_read = -1;
  if (output.kind == OutputTarget::Kind::Pipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error_ = std::string("cannot create pipe: ") + std::strerror(errno);
      return false;
    }
    if (output.pipe_size_bytes > 0)
      fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(output.pipe_size_bytes));
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    pipe_read = fds[0];
    out_fd = fds[1];
  } else if (output.kind == OutputTarget::Kind::LogFile) {
    out_fd = open(output.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) {
      error_ = "cannot create log " + output.log_path + ": " + std::strerror(errno);
      return false;
    }
  }
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int err_pipe[2] = {-1, -1};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) err_pipe[0] = err_pipe[1] = -1;

  // In debug mode the child keeps our standard output and error; otherwise a pipe run sends
  // its standard output to the pipe, a log run both streams to the log, and a run without
  // redirection writes nowhere (the tool's window would have been hidden).
  int child_out = 1;
  int child_err = 2;
  if (!debug) {
    if (output.kind == OutputTarget::Kind::Pipe) {
      child_out = out_fd;
      child_err = null_fd;
    } else if (output.kind == OutputTarget::Kind::LogFile) {
      child_out = child_err = out_fd;
    } else {
      child_out = child_err = null_fd;
    }
  }
  const bool idle = priority == Priority::Idle;

  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // The tool must not outlive us: killed with us, however we end (it is in its own group,
    // so a signal to ours would miss it). A parent that died before this line is caught by
    // the check after it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (idle) {
      setpriority(PRIO_PROCESS, 0, 19);
      sched_param param{};
      param.sched_priority = 0;
      sched_setscheduler(0, SCHED_IDLE, &param);
    }
    if (null_fd >= 0) dup2(null_fd, 0);
    if (child_out >= 0 && child_out != 1) dup2(child_out, 1);
    if (child_err >= 0 && child_err != 2) dup2(child_err, 2);
    // Nothing of ours leaks into the tool but its three standard handles.
    if (err_pipe[1] > 2) {
      CloseFrom(3, err_pipe[1]);
      CloseFrom(err_pipe[1] + 1, 1 << 20);
    } else {
      CloseFrom(3, 1 << 20);
    }
    if (envp.empty())
      execv(program.c_str(), argv.data());
    else
      execve(program.c_str(), argv.data(), envp.data());
    int e = errno;
    if (err_pipe[1] >= 0) {
      ssize_t ignored = write(err_pipe[1], &e, sizeof e);
      (void)ignored;
    }
    _exit(127);
  }
  const int fork_errno = errno;
  if (out_fd >= 0) close(out_fd);
  if (null_fd >= 0) close(null_fd);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (pid < 0) {
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    if (pipe_read >= 0) close(pipe_read);
    error_ = std::string("cannot start process: ") + std::strerror(fork_errno);
    return false;
  }
  setpgid(pid, pid);  // also from here, so a Kill right after Start finds the group
  int exec_errno = 0;
  if (err_pipe[0] >= 0) {
    ssize_t got;
    do {
      got = read(err_pipe[0], &exec_errno, sizeof exec_errno);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof exec_errno)) exec_errno = 0;
    close(err_pipe[0]);
  }
  if (exec_errno != 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pipe_read >= 0) close(pipe_read);
    error_ = "cannot run " + program + ": " + std::strerror(exec_errno);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  pid_ = pid;
  reaped_ = false;
  pipe_read_fd_ = pipe_read;
  if (output.kind == OutputTarget::Kind::LogFile) log_path_ = output.log_path;
  program_name_ = BaseName(args[0]);
  return true;
}

uint32_t ChildProcess::Wait() {
  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ <= 0 || reaped_) return kStartFailedExitCode;
    pid = pid_;
  }
  // Wait without reaping first: while the child is a zombie its process group stays valid, so
  // a concurrent Kill can never hit a recycled group id.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (pipe_read_fd_ >= 0) {
    // Keep the last words the child wrote but nobody read yet (its error message, often).
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_read_fd_, buffer, sizeof buffer)) > 0)
      KeepTail(std::string_view(buffer, static_cast<size_t>(got)));
    close(pipe_read_fd_);
  }
  pipe_read_fd_ = -1;
  if (killed_) return 0;
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return kStartFailedExitCode;
}

void ChildProcess::Kill() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pid_ <= 0 || reaped_) return;
  killed_ = true;
  kill(-pid_, SIGKILL);
}

std::string ChildProcess::ReadAvailable(size_t max_bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pipe_read_fd_ < 0 || max_bytes == 0) return {};
  int waiting = 0;
  if (ioctl(pipe_read_fd_, FIONREAD, &waiting) != 0 || waiting <= 0) return {};
  std::string buffer(std::min(static_cast<size_t>(waiting), max_bytes), '\0');
  ssize_t got = read(pipe_read_fd_, buffer.data(), buffer.size());
  if (got <= 0) return {};
  buffer.resize(static_cast<size_t>(got));
  KeepTail(buffer);
  return buffer;
}

void ChildProcess::KeepTail(std::string_view bytes) {
  if (bytes.size() >= kOutputTailBytes) {
    pipe_tail_.assign(bytes.substr(bytes.size() - kOutputTailBytes));
    return;
  }
  pipe_tail_.append(bytes);
  if (pipe_tail_.size() > kOutputTailBytes)
    pipe_tail_.erase(0, pipe_tail_.size() - kOutputTailBytes);
}

std::string ChildProcess::OutputTail() const {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (log_path_.empty()) return pipe_tail_;
    path = log_path_;
  }
  std::string tail;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tail;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    const off_t kTail = static_cast<off_t>(kOutputTailBytes);
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    tail.resize(static_cast<size_t>(st.st_size - from));
    ssize_t got = pread(fd, tail.data(), tail.size(), from);
    tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(fd);
  return tail;
}

std::string ChildProcess::Title() const {
  std::string path, name;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = log_path_;
    name = program_name_;
  }
  if (path.empty()) return {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  constexpr off_t kTail = 8192;
  struct stat st {};
  std::string tail;
  if (fstat(fd, &st) == 0) {
    off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    tail.resize(static_cast<size_t>(st.st_size - from));
    ssize_t got = pread(fd, tail.data(), tail.size(), from);
    tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(fd);
  return TitleFromLogTail(name, tail);
}

pid_t ChildProcess::pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pid_;
}

std::string TitleFromLogTail(std::string_view program_name, std::string_view tail) {
  // The last complete title escape wins: ESC ] 0 ; text BEL (or ESC \), likewise ESC ] 2 ;.
  std::string_view best;
  for (size_t pos = tail.find("\x1b]"); pos != std::string_view::npos;
       pos = tail.find("\x1b]", pos + 2)) {
    if (pos + 3 >= tail.size() || (tail[pos + 2] != '0' && tail[pos + 2] != '2') ||
        tail[pos + 3] != ';')
      continue;
    size_t start = pos + 4;
    size_t end = start;
    while (end < tail.size() && tail[end] != '\x07' && tail[end] != '\x1b') ++end;
    if (end >= tail.size()) break;  // not finished yet
    best = tail.substr(start, end - start);
  }
  if (!best.empty()) return std::string(best);

  // Otherwise the last line of progress: the text after the last CR or LF, or, when the log
  // ends with one, the last non-empty piece before it.
  size_t end = tail.size();
  while (true) {
    size_t cut = end == 0 ? std::string_view::npos : tail.find_last_of("\r\n", end - 1);
    size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    std::string_view piece = tail.substr(start, end - start);
    // Skip pieces that hold only blanks or a title escape.
    bool blank = piece.find_first_not_of(" \t") == std::string_view::npos;
    if (!blank && piece.find("\x1b]") == std::string_view::npos) {
      size_t last = piece.find_last_not_of(" \t");
      return std::string(program_name) + " " + std::string(piece.substr(0, last + 1));
    }
    if (cut == std::string_view::npos) break;
    end = cut;
  }
  return std::string(program_name);
}

}  // namespace korvindel::platform
