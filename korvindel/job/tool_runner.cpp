/*
 * Runs outside tools one at a time through a single child process and writes the entries of
 * error_log.txt. RunTool starts the tool and blocks in Wait, while StopTool, called from another
 * thread, records the request in cancelRequest and kills the process. The logging methods then
 * read that same process object for its error text or last output, so they must run before the
 * next tool starts. The free functions only build text and paths.
 */
#include "korvindel/job/tool_runner.h"

#include <cstdio>

namespace korvindel::job {

uint32_t ToolRunner::RunTool(const std::string& command_line, std::string_view banner,
                             const platform::OutputTarget& output, platform::Priority priority,
                             const std::string& library_dir) {
  if (on_run) on_run(command_line, banner);
  // Read once, so the banner line and the output mode chosen below agree even if debugMode changes
  // meanwhile.
  const bool debug = debugMode.load();
  if (debug) {
    // The tool would have had a window titled with the banner; say what runs instead.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(banner.size()), banner.data());
    std::fflush(stderr);
  }
  if (!process_.Start(command_line, output, priority,
                      debug ? platform::OutputMode::Debug : platform::OutputMode::Redirected,
                      library_dir)) {
    if (debug) std::fprintf(stderr, "%s\n", process_.error().c_str());
    return platform::kStartFailedExitCode;
  }
  // A Stop that arrived while the tool was being started must still end it.
  if (cancelRequest.load() != kNoCancel) process_.Kill();
  return process_.Wait();
}

void ToolRunner::StopTool(int kind) {
  // The request is stored before the kill: when StopTool comes before there is a process to kill,
  // RunTool's check after Start still sees it.
  cancelRequest.store(kind);
  process_.Kill();
}

namespace {

constexpr size_t kLoggedOutputLines = 8;

std::string EntryFor(const std::string& command_line, uint32_t exit_code,
                     std::string_view tool_output) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatErrorLogEntry(command_line, exit_code, local, tool_output);
}

}  // namespace

void ToolRunner::AppendToErrorLog(const std::string& entry) {
  std::string path = JoinPath(temp_path_, "error_log.txt");
  if (std::FILE* f = std::fopen(path.c_str(), "a")) {
    std::fwrite(entry.data(), 1, entry.size(), f);
    std::fclose(f);
  }
  if (on_log_entry) on_log_entry(entry);
}

void ToolRunner::LogToolFailure(const std::string& command_line, uint32_t exit_code) {
  if (on_failure_before_log) on_failure_before_log();
  // A tool that never started wrote nothing; the reason is the runner's own.
  const std::string output =
      exit_code == platform::kStartFailedExitCode ? process_.error() : process_.OutputTail();
  // Written before the after-log hook, which may start the next tool and so replace the output
  // held by process_.
  AppendToErrorLog(EntryFor(command_line, exit_code, output));
  if (on_failure_after_log) on_failure_after_log();
}

void ToolRunner::LogToolWarning(const std::string& command_line, uint32_t exit_code) {
  AppendToErrorLog(EntryFor(command_line, exit_code, process_.OutputTail()));
}

std::vector<std::string> LastLines(std::string_view output, size_t max_lines) {
  std::vector<std::string> lines;
  size_t end = output.size();
  // Walks backwards from the end; blank lines are skipped without counting towards max_lines.
  // "10%" CR "20%" LF gives an empty piece, then "20%", then "10%", and the return restores their
  // order: each rewrite separated by a CR is a line of its own.
  while (end > 0 && lines.size() < max_lines) {
    size_t cut = output.find_last_of("\r\n", end - 1);
    size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    std::string_view line = output.substr(start, end - start);
    if (line.find_first_not_of(" \t") != std::string_view::npos) lines.emplace_back(line);
    if (cut == std::string_view::npos) break;
    end = cut;
  }
  return {lines.rbegin(), lines.rend()};
}

std::string FormatErrorLogEntry(const std::string& command_line, uint32_t exit_code,
                                const std::tm& t, std::string_view tool_output) {
  char head[160];
  std::snprintf(head, sizeof head,
                "-[%02d/%02d/%04d - %02d:%02d:%02d]-----------------------------------------------"
                "---------------------------------\n  LAST CMD LINE => ",
                t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  char tail[64];
  // The code is shown signed and in hex: 0xFFFFFFFF prints as -1 (0xFFFFFFFF).
  std::snprintf(tail, sizeof tail, "\n  EXIT CODE     => %d (0x%08X)\n",
                static_cast<int32_t>(exit_code), exit_code);
  std::string output;
  for (const std::string& line : LastLines(tool_output, kLoggedOutputLines))
    output += (output.empty() ? "  TOOL OUTPUT   => " : "                   ") + line + "\n";
  return std::string(head) + command_line + tail + output + std::string(104, '-') + "\n\n";
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // An empty dir adds no separator, so the name stays relative instead of pointing at the root.
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace korvindel::job
