// The language tables: English names of three-letter language codes and the three-letter
// codes of two-letter ones, as MediaInfo reports them for tracks. Fixed, compiled in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvindel::config {

inline constexpr size_t kLanguageNameCapacity = 16;  // the track's languageName field
inline constexpr size_t kLanguageCodeCapacity = 8;

// Both lookups compare the whole text with the keys, exactly and case-sensitively. On a match
// the output receives the result, cut to capacity - 1 bytes without splitting a UTF-8
// character, and zero-terminated; otherwise the output is left untouched. The code may be the
// output's own text (codes are converted in place).
void LanguageNameOf(std::string_view code, char* output, size_t capacity);
void LanguageCodeOf(std::string_view code, char* output, size_t capacity);

template <size_t N>
void LanguageNameOf(std::string_view code, char (&output)[N]) {
  LanguageNameOf(code, output, N);
}
template <size_t N>
void LanguageCodeOf(std::string_view code, char (&output)[N]) {
  LanguageCodeOf(code, output, N);
}

// The same with a std::string output holding at most capacity - 1 bytes.
void LanguageNameOf(std::string_view code, std::string* output,
                    size_t capacity = kLanguageNameCapacity);
void LanguageCodeOf(std::string_view code, std::string* output,
                    size_t capacity = kLanguageCodeCapacity);

// The three-letter code of a POSIX locale name ("es_ES.UTF-8", "pt_BR", "de"), taken from its
// language part through the code table; "" for a locale the table does not know ("C", "ast_ES").
std::string LanguageCodeOfLocale(std::string_view locale);

// The longest prefix of text that fits capacity - 1 bytes and does not end inside a UTF-8
// character.
std::string_view CutToCapacity(std::string_view text, size_t capacity);

}  // namespace korvindel::config
