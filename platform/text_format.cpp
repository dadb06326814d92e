/*
 * Formats printf-style text in two passes: the first measures the length, the second fills a
 * string of that size.
 */
#include "platform/text_format.h"

#include <cstdio>

namespace korvindel::platform {

std::string FormatTextV(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up its va_list, so it gets a copy and args stays fresh for the second pass.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatTextV(format, args);
  va_end(args);
  return out;
}

}  // namespace korvindel::platform
