// How the source analysis runs eac3to: the program and the temporary folder it works in, a
// runner that starts one command line and waits for its end (tests substitute their own that
// writes the files a real run would), and reading the files it leaves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvindel::source {

class Eac3toRunner {
 public:
  virtual ~Eac3toRunner() = default;
  // Runs the command line and blocks until the tool ends; the exit code is of no use to the
  // analysis, which reads only the files the tool leaves.
  virtual void Run(const std::string& command_line) = 0;
};

// Runs the tool as a child process with its output discarded, at normal priority, without
// a time limit.
class ProcessEac3toRunner final : public Eac3toRunner {
 public:
  void Run(const std::string& command_line) override;
};

inline constexpr std::size_t kEac3toLogMaxBytes = 30000;

struct Eac3to {
  std::string program;   // below the program folder: eac3to/eac3to
  std::string tempPath;  // the TempPath setting
  Eac3toRunner* runner = nullptr;

  std::string LogPath() const;      // TempPath/eac3to_log.txt
  std::string ChapterPath() const;  // TempPath/cap.txt
  void Run(const std::string& command_line) const;
};

// The eac3to of a program folder.
std::string Eac3toProgramPath(std::string_view programDir);

// Reads at most max_bytes of a file (empty when it cannot be opened), with CR LF line ends
// read as LF, then deletes it.
std::string TakeFile(const std::string& path, std::size_t max_bytes);

// "\"%s\" \"%s\" -log=\"%s\"": eac3to, the source, the log.
std::string ListingCommand(const Eac3to& tool, std::string_view source_path);
// Runs the listing of a folder, playlist or stream file and returns the head of its log.
std::string RunListing(const Eac3to& tool, std::string_view source_path);

}  // namespace korvindel::source
