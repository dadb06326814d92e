// An eac3to double for the probes and the opening sequence: it records every command line and
// writes the log and chapter files that the command line names, with texts the test chose.
#pragma once

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvindel/source/eac3to_runner.h"
#include "platform/process.h"

namespace korvindel::source {

class FakeEac3to : public Eac3toRunner {
 public:
  // Answers the next runs in order; a run without an answer writes nothing.
  struct Answer {
    Answer(std::string log_text = {}, std::string chapter_text = {}, bool write_log = true)
        : log(std::move(log_text)), chapters(std::move(chapter_text)), writeLog(write_log) {}
    std::string log;
    std::string chapters;  // written only when the command asks for track 1
    bool writeLog = true;
  };
  std::deque<Answer> answers;
  std::vector<std::string> commands;

  void Run(const std::string& command_line) override {
    commands.push_back(command_line);
    if (answers.empty()) return;
    const Answer a = answers.front();
    answers.pop_front();
    const auto args = platform::SplitCommandLine(command_line);
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].rfind("-log=", 0) == 0 && a.writeLog) Write(args[i].substr(5), a.log);
      if (args[i] == "1:" && i + 1 < args.size()) Write(args[i + 1], a.chapters);
    }
  }

 private:
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
};

// A scratch folder removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/korvindel-source-open-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace korvindel::source
