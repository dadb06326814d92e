// Small text helpers both stand-ins use.
#pragma once

#include <cstdio>
#include <string>

namespace korvindel::es {

// ASCII lower case; other bytes (UTF-8 included) stay as they are.
inline std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// printf into a string of whatever length the result needs.
template <typename... Args>
std::string Printf(const char* format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return {};
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace korvindel::es
