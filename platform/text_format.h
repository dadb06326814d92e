// printf into a std::string, for the many fixed texts the program fills in.
#pragma once

#include <cstdarg>
#include <string>

namespace korvindel::platform {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

}  // namespace korvindel::platform
