// An eac3to double for the opening sequence: it records every run and writes the log and
// chapter files that the arguments name, with texts the test chose.
#pragma once

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvindel::source {

class FakeEac3to {
 public:
  // Answers the next runs in order; a run without an answer writes nothing.
  struct Answer {
    Answer(std::string log_text = {}, std::string chapter_text = {}, bool write_log = true)
        : log(std::move(log_text)), chapters(std::move(chapter_text)), writeLog(write_log) {}
    std::string log;
    std::string chapters;  // written only when the run asks for track 1
    bool writeLog = true;
  };
  std::deque<Answer> answers;
  std::vector<std::vector<std::string>> runs;

  void Run(const std::vector<std::string>& argv) {
    runs.push_back(argv);
    if (answers.empty()) return;
    const Answer a = answers.front();
    answers.pop_front();
    for (std::size_t i = 0; i < argv.size(); ++i) {
      if (argv[i].rfind("-log=", 0) == 0 && a.writeLog) Write(argv[i].substr(5), a.log);
      if (argv[i] == "1:" && i + 1 < argv.size()) Write(argv[i + 1], a.chapters);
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
