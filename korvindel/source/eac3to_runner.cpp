#include "korvindel/source/eac3to_runner.h"

#include "platform/process.h"

namespace korvindel::source {

void RunEac3toQuietly(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  // Each argument is quoted so that the runner's Windows-rule splitting gives it back exactly.
  std::string command_line;
  for (const std::string& arg : argv) {
    if (!command_line.empty()) command_line.push_back(' ');
    command_line += platform::QuoteArgument(arg);
  }
  platform::ChildProcess child;
  if (!child.Start(command_line, platform::OutputTarget::LogFile("/dev/null"),
                   platform::Priority::Normal, platform::OutputMode::Redirected)) {
    return;
  }
  child.Wait();
}

}  // namespace korvindel::source
