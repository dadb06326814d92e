#include "korvindel/source/eac3to_runner.h"

#include <unistd.h>

#include <cstdio>

#include "korvindel/source/text_search.h"
#include "platform/process.h"

namespace korvindel::source {

void ProcessEac3toRunner::Run(const std::string& command_line) {
  platform::ChildProcess child;
  // The tool runs without a window on Windows; here its console output goes nowhere.
  if (!child.Start(command_line, platform::OutputTarget::LogFile("/dev/null"),
                   platform::Priority::Normal, platform::OutputMode::Redirected)) {
    return;
  }
  child.Wait();
}

std::string Eac3to::LogPath() const {
  return JoinPathComponents(tempPath, "eac3to_log.txt");
}
std::string Eac3to::ChapterPath() const {
  return JoinPathComponents(tempPath, "cap.txt");
}
void Eac3to::Run(const std::string& command_line) const {
  if (runner) runner->Run(command_line);
}

std::string Eac3toProgramPath(std::string_view programDir) {
  return JoinPathComponents(programDir, "eac3to/eac3to");
}

std::string TakeFile(const std::string& path, std::size_t max_bytes) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    text.resize(max_bytes);
    text.resize(std::fread(text.data(), 1, max_bytes, f));
    std::fclose(f);
    ::unlink(path.c_str());
  }
  // The tool's logs may use CR LF; the readers look for line feeds only.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string ListingCommand(const Eac3to& tool, std::string_view source_path) {
  return platform::QuoteArgument(tool.program) + " " + platform::QuoteArgument(source_path) +
         " -log=" + platform::QuoteArgument(tool.LogPath());
}

std::string RunListing(const Eac3to& tool, std::string_view source_path) {
  tool.Run(ListingCommand(tool, source_path));
  return TakeFile(tool.LogPath(), kEac3toLogMaxBytes);
}

}  // namespace korvindel::source
