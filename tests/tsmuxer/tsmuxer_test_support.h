// Helpers of the tsMuxeR stand-in's integration tests, under the names those tests use.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace korvindel::tsmuxer::testing {

using CommandResult = test_support::CommandOutput;

inline std::string Quote(const std::string& text) {
  return test_support::ShellQuote(text);
}

inline CommandResult RunCommand(const std::string& command) {
  return test_support::RunShell(command);
}

inline std::string TsMuxerPath() {
  return std::string(KORVINDEL_PROGRAM_DIR) + "/tsMuxeR/2.x/tsMuxeR";
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
  return test_support::ReadWhole(path);
}

}  // namespace korvindel::tsmuxer::testing
