// Small text searches the tool-output readers share: letter-case-insensitive finds, splitting
// the way eac3to's fields are separated, and integer reading that stops at the first non-digit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvindel::source {

// Position of the first (or last) occurrence of `word` in `text`, ignoring ASCII letter case.
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from = 0);
std::size_t RFindNoCase(std::string_view text, std::string_view word);
inline bool ContainsNoCase(std::string_view text, std::string_view word) {
  return FindNoCase(text, word) != std::string_view::npos;
}

// The non-empty pieces of `text` between any of the `separators` (runs of separators give no
// empty pieces).
std::vector<std::string_view> SplitPieces(std::string_view text, std::string_view separators);

// Leading blanks, an optional sign and the digits that follow; 0 when there are none. Values
// beyond the int range are clamped rather than overflowing.
int LeadingInt(std::string_view text);

// Position of the last path component equal to `component` (letter case ignored), i.e. of the
// "/" before it, or npos. "/a/BDMVx/b" has no component "BDMV".
std::size_t RFindComponentNoCase(std::string_view path, std::string_view component);
std::size_t FindComponentNoCase(std::string_view path, std::string_view component);

// dir + "/" + name without doubling a "/" that dir already ends with.
std::string JoinPathComponents(std::string_view dir, std::string_view name);

}  // namespace korvindel::source
