// Tool output is untrusted text: the progress readers, the title parsers, the eac3to log
// reader and the command-line split must take any bytes without crashing, and quoting what
// the split gives must always split back to the same arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvindel/job/extraction_step.h"
#include "korvindel/job/tool_progress.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvindel;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  for (auto tool : {job::PipeTool::Eac3to, job::PipeTool::TsMuxer, job::PipeTool::MkvMerge}) {
    job::PipeProgressReader reader(tool);
    for (auto chunk : {text.substr(0, cut), text.substr(cut)}) {
      auto p = reader.Feed(chunk);
      if (p && (p->value < 0 || p->value > 1000)) std::abort();
    }
  }
  for (int frames : {0, 1, 48}) {
    auto p = job::ParseX264Title(text, frames);
    if (p && (p->value < 0 || p->value > 1000)) std::abort();
  }
  job::ParseVelkanTitle(text);
  int32_t count = 0;
  job::ReadFrameCountFromLogText(text, &count);
  auto args = platform::SplitCommandLine(text);
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + platform::QuoteArgument(a);
  if (platform::SplitCommandLine(line) != args) std::abort();
  return 0;
}
