/*
 * Maps language codes to English names through a fixed table that is searched from start to end.
 * Input is lowercased before the comparison, and codes missing from the table are handed back so
 * that a listing can still show them.
 */
#include "tools/eac3to/languages.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace eac3to {
namespace {

// Codes must be stored in lower case, because LanguageName lowercases only its input; an entry
// with a capital letter would never match.
struct Entry {
  const char* code;
  const char* name;
};

// Both the bibliographic and the terminology forms, since discs and Matroska files use either.
constexpr Entry kLanguages[] = {
    {"ara", "Arabic"},    {"ar", "Arabic"},      {"bul", "Bulgarian"}, {"bg", "Bulgarian"},
    {"cat", "Catalan"},   {"ca", "Catalan"},     {"chi", "Chinese"},   {"zho", "Chinese"},
    {"zh", "Chinese"},    {"cze", "Czech"},      {"ces", "Czech"},     {"cs", "Czech"},
    {"dan", "Danish"},    {"da", "Danish"},      {"dut", "Dutch"},     {"nld", "Dutch"},
    {"nl", "Dutch"},      {"eng", "English"},    {"en", "English"},    {"est", "Estonian"},
    {"et", "Estonian"},   {"fin", "Finnish"},    {"fi", "Finnish"},    {"fre", "French"},
    {"fra", "French"},    {"fr", "French"},      {"ger", "German"},    {"deu", "German"},
    {"de", "German"},     {"gre", "Greek"},      {"ell", "Greek"},     {"el", "Greek"},
    {"heb", "Hebrew"},    {"he", "Hebrew"},      {"hin", "Hindi"},     {"hi", "Hindi"},
    {"hrv", "Croatian"},  {"hr", "Croatian"},    {"hun", "Hungarian"}, {"hu", "Hungarian"},
    {"ice", "Icelandic"}, {"isl", "Icelandic"},  {"is", "Icelandic"},  {"ind", "Indonesian"},
    {"id", "Indonesian"}, {"ita", "Italian"},    {"it", "Italian"},    {"jpn", "Japanese"},
    {"ja", "Japanese"},   {"kor", "Korean"},     {"ko", "Korean"},     {"lav", "Latvian"},
    {"lv", "Latvian"},    {"lit", "Lithuanian"}, {"lt", "Lithuanian"}, {"may", "Malay"},
    {"msa", "Malay"},     {"ms", "Malay"},       {"nor", "Norwegian"}, {"nob", "Norwegian"},
    {"no", "Norwegian"},  {"pol", "Polish"},     {"pl", "Polish"},     {"por", "Portuguese"},
    {"pt", "Portuguese"}, {"rum", "Romanian"},   {"ron", "Romanian"},  {"ro", "Romanian"},
    {"rus", "Russian"},   {"ru", "Russian"},     {"slo", "Slovak"},    {"slk", "Slovak"},
    {"sk", "Slovak"},     {"slv", "Slovenian"},  {"sl", "Slovenian"},  {"spa", "Spanish"},
    {"es", "Spanish"},    {"srp", "Serbian"},    {"sr", "Serbian"},    {"swe", "Swedish"},
    {"sv", "Swedish"},    {"tha", "Thai"},       {"th", "Thai"},       {"tur", "Turkish"},
    {"tr", "Turkish"},    {"ukr", "Ukrainian"},  {"uk", "Ukrainian"},  {"vie", "Vietnamese"},
    {"vi", "Vietnamese"},
};

}  // namespace

std::string LanguageName(std::string_view code) {
  std::string lower;
  for (char c : code) {
    // A zero byte ends the code, so a fixed-width field padded with zeros works: "en" plus a zero
    // byte is looked up as "en".
    if (c == '\0') break;
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // "und" is the ISO 639-2 code for an undetermined language. The empty result lets the track
  // descriptions leave the language out.
  if (lower.empty() || lower == "und") return {};
  auto it = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                         [&](const Entry& e) { return lower == e.code; });
  // The match ignores case, so "ENG" gives "English".
  if (it != std::end(kLanguages)) return it->name;
  // The unknown code keeps its original case. The length of lower is the number of characters
  // before any zero byte, so padding is cut off here too.
  return std::string(code.substr(0, lower.size()));
}

}  // namespace eac3to
