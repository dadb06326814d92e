// English language names for the ISO 639-2 codes of playlists and Matroska tags.
#pragma once

#include <string>
#include <string_view>

namespace eac3to {

// The English name of a three-letter (or two-letter) code; unknown codes come back as given,
// "und" and empty codes as an empty text.
std::string LanguageName(std::string_view code);

}  // namespace eac3to
