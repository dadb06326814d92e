/*
 * Reads progress out of what the external tools print or put in their window titles, and errors
 * out of an x264 log. PipeProgressReader cuts piped output into lines and hands each to the parser
 * of its tool; the title parsers take a whole title at once. Each progress parser returns the text
 * to show and a value from 0 to 1000 in tenths of a percent, or nothing when the input holds no
 * usable progress.
 */
#include "korvindel/job/tool_progress.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace korvindel::job {
namespace {

size_t FindNoCase(std::string_view text, std::string_view what) {
  auto it = std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
    // tolower is undefined for negative values, which a plain char above 127 can have, hence the
    // casts.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

double Number(std::string_view text) {
  return std::strtod(std::string(text).c_str(), nullptr);
}
long Integer(std::string_view text) {
  return std::strtol(std::string(text).c_str(), nullptr, 10);
}

// A percentage as tenths of a percent. Tool output can say anything ("1e10%", "inf%"), and
// converting an out-of-range double to int is undefined, so NaN reads as 0 and the rest
// saturates.
int PerMille(double percent) {
  const double value = percent * 10;
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  // Truncates toward zero: 45.67 percent becomes 456, and anything below 0.1 percent becomes 0.
  return static_cast<int>(value);
}

// "<word>N%": the text from the word up to the "%", and N × 10.
std::optional<Progress> PercentAfter(std::string_view line, std::string_view word) {
  size_t at = FindNoCase(line, word);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at);
  // The search starts behind the word, and without a "%" the rest of the line is kept as the text.
  size_t percent = rest.find('%', word.size());
  if (percent != std::string_view::npos) rest = rest.substr(0, percent + 1);
  int value = PerMille(Number(rest.substr(word.size())));
  // Zero stands for both "no number here" and a true 0%, so neither is reported; a negative number
  // passes and is clamped to 0.
  if (value == 0) return std::nullopt;
  return Progress{std::string(rest), std::clamp(value, 0, 1000)};
}

}  // namespace

std::optional<Progress> ParseEac3toLine(std::string_view line) {
  auto p = PercentAfter(line, "process: ");
  // The search ignores case, so the first letter is set to give the same spelling each time; the
  // text begins with the matched word and is never empty here.
  if (p) p->text[0] = 'P';
  return p;
}

std::optional<Progress> ParseMkvMergeLine(std::string_view line) {
  auto p = PercentAfter(line, "Progress: ");
  if (p) p->text.replace(0, 10, "Progress: ");
  return p;
}

std::optional<Progress> ParseTsMuxerLine(std::string_view line) {
  // The text runs to the first "t" plus one more character: "12.5% complete" is kept whole and
  // gives 125. A line that does not start with a number reads as 0 and is dropped.
  size_t t = line.find('t');
  if (t == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(0, std::min(line.size(), t + 2));
  int value = PerMille(Number(text));
  if (value == 0) return std::nullopt;
  return Progress{std::string(text), std::clamp(value, 0, 1000)};
}

std::optional<Progress> PipeProgressReader::Feed(std::string_view chunk) {
  std::optional<Progress> newest;
  // Counts only the passes that begin in this chunk, so a caller has to read it before the next
  // Feed.
  second_passes_ = 0;
  lines_.Feed(chunk, [&](std::string_view line) {
    if (tool_ == PipeTool::Eac3to &&
        FindNoCase(line, "Starting 2nd pass") != std::string_view::npos)
      ++second_passes_;
    std::optional<Progress> p;
    switch (tool_) {
      case PipeTool::Eac3to:
        p = ParseEac3toLine(line);
        break;
      case PipeTool::TsMuxer:
        p = ParseTsMuxerLine(line);
        break;
      case PipeTool::MkvMerge:
        p = ParseMkvMergeLine(line);
        break;
    }
    // Later lines replace earlier ones, and a line without progress leaves the last value in
    // place.
    if (p) newest = std::move(p);
  });
  return newest;
}

std::optional<Progress> ParseX264Title(std::string_view title, int frame_count) {
  if (title.empty()) return std::nullopt;
  int value = 0;
  if (title[0] == 'x') {
    // Without a frame count there is nothing to measure against, and the division below would be
    // by zero.
    if (frame_count <= 0) return std::nullopt;
    long frames = 0;
    size_t close = title.find(']');
    if (close != std::string_view::npos) {
      // Takes the number between "]" and "/", less the one character after the bracket: "x264 [a]
      // 1200/4800" gives 1200 frames, and with a count of 4800 the value 250.
      std::string_view after = title.substr(close + 1);
      after = after.substr(0, after.find('/'));
      frames = after.size() > 1 ? Integer(after.substr(1)) : 0;
    } else {
      size_t four = title.find('4');
      if (four == std::string_view::npos) return std::nullopt;
      // With no bracket the number starts two places after the first "4", as in "x264 1200"; the
      // min keeps substr from throwing when the title ends there.
      frames = Integer(title.substr(std::min(title.size(), four + 2)));
    }
    // Frames beyond the count only mean "done"; cap them so the product cannot overflow.
    frames = std::clamp<long>(frames, 0, 2L * frame_count);
    value = static_cast<int>(frames * 1000 / frame_count);
  } else if (title[0] == 'l' || title[0] == 'f') {
    size_t first = title.find('[');
    if (first == std::string_view::npos) return std::nullopt;
    size_t open = title.find('[', first + 1);
    if (open == std::string_view::npos) return std::nullopt;
    size_t close = title.find(']', open);
    // The percentage is in the second pair of brackets. Its last character, the "%", is cut off,
    // so "[45.3%]" gives 453; an empty pair would make the length below wrap around.
    if (close == std::string_view::npos || close < open + 2) return std::nullopt;
    value = PerMille(Number(title.substr(open + 1, close - open - 2)));
  } else {
    return std::nullopt;
  }
  return Progress{std::string(title), std::clamp(value, 0, 1000)};
}

// Works like the bracket branch of ParseX264Title, but on the first pair. A value of 0 is still
// reported, unlike in the line parsers.
std::optional<Progress> ParseVelkanTitle(std::string_view title) {
  if (title.empty() || title[0] != 'V') return std::nullopt;
  size_t open = title.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = title.find(']', open);
  if (close == std::string_view::npos || close < open + 2) return std::nullopt;
  int value = PerMille(Number(title.substr(open + 1, close - open - 2)));
  return Progress{std::string(title), std::clamp(value, 0, 1000)};
}

bool X264LogReportsError(std::string_view log) {
  // Its messages read "MODULE [error]: text", each on a line of its own; progress lines are
  // written with carriage returns between them.
  constexpr std::string_view kMarker = " [error]: ";
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = log.size();
    const std::string_view line = log.substr(start, end - start);
    const size_t at = line.find(kMarker);
    // The marker counts only when its space is the first in the line, so exactly one word stands
    // before it: "x264 [error]: text" matches, while "my file [error]: text" does not.
    if (at != std::string_view::npos && at > 0 && line.find(' ') == at) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace korvindel::job
