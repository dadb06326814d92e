// Progress as each tool reports it, turned into a value from 0 to 1000 and the text the status
// line shows. Pipe readers keep a partial line between chunks, so a line split across two
// reads is read whole; title readers look at one console-title text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvindel::job {

struct Progress {
  std::string text;  // what the status line shows
  int value = 0;     // 0..1000
};

// Splits chunks into lines at CR or LF and keeps the unfinished tail for the next chunk.
class LineBuffer {
 public:
  // Appends a chunk and calls fn for every line it completed.
  template <typename Fn>
  void Feed(std::string_view chunk, Fn&& fn) {
    for (char c : chunk) {
      if (c == '\r' || c == '\n') {
        if (!partial_.empty()) fn(std::string_view(partial_));
        partial_.clear();
      } else if (partial_.size() < kMaxLine) {
        partial_.push_back(c);
      }
    }
  }
  void Clear() { partial_.clear(); }

 private:
  static constexpr size_t kMaxLine = 4096;  // a runaway line is cut, never grows without end
  std::string partial_;
};

enum class PipeTool { Eac3to, TsMuxer, MkvMerge };

class PipeProgressReader {
 public:
  explicit PipeProgressReader(PipeTool tool) : tool_(tool) {}
  // The newest progress the chunk completed, if any.
  std::optional<Progress> Feed(std::string_view chunk);
  // eac3to: the number of "Starting 2nd pass" lines seen in the last chunk.
  int second_passes() const { return second_passes_; }
  void Reset() {
    lines_.Clear();
    second_passes_ = 0;
  }

 private:
  PipeTool tool_;
  LineBuffer lines_;
  int second_passes_ = 0;
};

// One line of each pipe tool; nullopt when the line holds no progress (or a value of 0).
std::optional<Progress> ParseEac3toLine(std::string_view line);    // "process: 45%"
std::optional<Progress> ParseMkvMergeLine(std::string_view line);  // "Progress: 43%"
std::optional<Progress> ParseTsMuxerLine(std::string_view line);   // "63.0% complete"

// Console titles. x264: "x264 [12.5%] 1500/12000 frames, ..." (value from the frame count, none
// while frame_count is 0) or the indexers' "lavf [...] [37.0%]"; Velkan: "Velkan [37.5%] ...".
std::optional<Progress> ParseX264Title(std::string_view title, int frame_count);
std::optional<Progress> ParseVelkanTitle(std::string_view title);

// x264 ends with exit code 0 when its input stops giving frames part way (an AviSynth frame that
// cannot be read: "avs [error]: ... occurred while reading frame N"), having encoded only what it
// had. True when its log holds such an error line, so the short encode is not taken as done.
bool X264LogReportsError(std::string_view log);

}  // namespace korvindel::job
