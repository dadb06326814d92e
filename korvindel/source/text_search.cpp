/*
 * Compares text byte by byte with ASCII letters folded, and also splits text, reads leading
 * integers and joins paths. EqualAt does the matching for the word finds directly and for the
 * component finds through IsComponentAt. Neither helper checks that the match fits, so the loop
 * limits in the callers are what keep reads inside the view.
 */
#include "korvindel/source/text_search.h"

#include <climits>

namespace korvindel::source {
namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualAt(std::string_view text, std::size_t pos, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[pos + i]) != Lower(word[i])) return false;
  }
  return true;
}

bool IsComponentAt(std::string_view path, std::size_t slash, std::string_view component) {
  const std::size_t end = slash + 1 + component.size();
  // The end test comes first, so path[end] is read only when that character exists.
  return path[slash] == '/' && EqualAt(path, slash + 1, component) &&
         (end == path.size() || path[end] == '/');
}

}  // namespace

std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
  if (word.size() > text.size()) return std::string_view::npos;
  // An empty word matches at once, giving `from` itself when it lies within the text.
  for (std::size_t pos = from; pos + word.size() <= text.size(); ++pos) {
    if (EqualAt(text, pos, word)) return pos;
  }
  return std::string_view::npos;
}

std::size_t RFindNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return std::string_view::npos;
  // Starts one past the last candidate because the test decrements before the body runs: 5
  // characters and a 2-letter word give 4, so 3 is tried first and 0 last. The size check above
  // keeps the unsigned subtraction from wrapping.
  for (std::size_t pos = text.size() - word.size() + 1; pos-- > 0;) {
    if (EqualAt(text, pos, word)) return pos;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> SplitPieces(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(separators, pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    // Pieces are views into `text` and must not outlive its characters.
    pieces.push_back(text.substr(start, end - start));
    pos = end;
  }
  return pieces;
}

int LeadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Growth stops once the value passes INT_MAX, so a long run of digits cannot overflow, yet
    // 2147483648 still gets through to become INT_MIN when negated.
    if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::size_t RFindComponentNoCase(std::string_view path, std::string_view component) {
  if (path.size() < component.size() + 1) return std::string_view::npos;
  // For "/a/BDMV" and "BDMV" this starts at 3 and tests 2 first, the slash before the last
  // component.
  for (std::size_t pos = path.size() - component.size(); pos-- > 0;) {
    if (IsComponentAt(path, pos, component)) return pos;
  }
  return std::string_view::npos;
}

std::size_t FindComponentNoCase(std::string_view path, std::string_view component) {
  for (std::size_t pos = 0; pos + component.size() + 1 <= path.size(); ++pos) {
    if (IsComponentAt(path, pos, component)) return pos;
  }
  return std::string_view::npos;
}

std::string JoinPathComponents(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace korvindel::source
