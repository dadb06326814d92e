/*
 * Writes each line to the output stream and, once a log is open, to the log too, flushing both so
 * that a reader on a pipe sees it at once. Progress goes to the output stream only.
 */
#include "tools/eac3to/reporter.h"

namespace eac3to {

Reporter::~Reporter() {
  if (log_) std::fclose(log_);
}

bool Reporter::OpenLog(const std::string& path) {
  log_ = std::fopen(path.c_str(), "w");
  return log_ != nullptr;
}

void Reporter::Line(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
  if (log_) {
    std::fprintf(log_, "%s\n", text.c_str());
    std::fflush(log_);
  }
}

void Reporter::Progress(const char* phase, int64_t done, int64_t total) {
  if (!progress_numbers_ || total <= 0) return;
  int percent = static_cast<int>(done * 100 / total);
  if (percent > 100) percent = 100;
  if (last_phase_ != phase) {
    last_phase_ = phase;
    last_percent_ = -1;
  }
  // Repeats and steps back within a phase stay silent: 1000 of 2000 prints 50%, 1001 prints
  // nothing.
  if (percent <= last_percent_) return;
  last_percent_ = percent;
  std::fprintf(out_, "%s: %d%%\n", phase, percent);
  std::fflush(out_);
}

}  // namespace eac3to
