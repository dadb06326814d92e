// Everything the tool tells: lines to standard output and to the -log file, and the sparse
// progress lines of -progressnumbers.
#pragma once

#include <cstdio>
#include <string>

namespace eac3to {

class Reporter {
 public:
  Reporter(bool progress_numbers, std::FILE* out)
      : progress_numbers_(progress_numbers), out_(out) {}
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  bool OpenLog(const std::string& path);
  void Line(const std::string& text);
  // Prints "<phase>: N%" when N is a whole percent above the last one printed.
  void Progress(const char* phase, int64_t done, int64_t total);

 private:
  bool progress_numbers_;
  std::FILE* out_;
  std::FILE* log_ = nullptr;
  std::string last_phase_;
  int last_percent_ = -1;
};

}  // namespace eac3to
