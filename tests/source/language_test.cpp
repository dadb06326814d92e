#include "korvindel/config/language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace korvindel::config {
namespace {

struct Lookup {
  const char* code;
  size_t capacity;
  const char* expected;  // nullptr: the output is left untouched
};

std::string NameOf(const Lookup& c) {
  char output[32];
  std::strcpy(output, "(kept)");
  LanguageNameOf(c.code, output, c.capacity);
  return output;
}

std::string CodeOf(const Lookup& c) {
  char output[32];
  std::strcpy(output, "(kept)");
  LanguageCodeOf(c.code, output, c.capacity);
  return output;
}

TEST(LanguageTest, NameOfCodes) {
  const Lookup cases[] = {
      // Both forms of a code, and the names users have always seen, misspellings included.
      {"cze", 16, "Czech"},
      {"ces", 16, "Czech"},
      {"tib", 16, "Tibetan"},
      {"bod", 16, "Tibetan"},
      {"fre", 16, "French"},
      {"fra", 16, "French"},
      {"jpn", 16, "Japanse"},
      {"srp", 16, "Servbian"},
      {"bam", 16, "Bambra"},
      {"pus", 16, "Pashto language"},
      {"und", 16, "Undetermined"},
      {"zul", 16, "Zulu"},
      {"vol", 16, "Volap\xC3\xBCk"},
      // Cut to the capacity of the track's name field.
      {"ton", 16, "Tonga (Tonga Is"},
      {"nno", 16, "Norwegian Nynor"},
      {"nde", 16, "Northern Ndebel"},
      {"nbl", 16, "Southern Ndebel"},
      // 15 bytes would end inside the two-byte letter: it goes whole.
      {"nob", 16, "Norwegian Bokm"},
      {"vol", 8, "Volap\xC3\xBC"},
      {"vol", 7, "Volap"},
      {"eng", 1, ""},
      // Exact, case-sensitive, whole-text matches only.
      {"ENG", 16, nullptr},
      {"Eng", 16, nullptr},
      {"english", 16, nullptr},
      {"en", 16, nullptr},
      {"engl", 16, nullptr},
      {"", 16, nullptr},
      {"1ab", 16, nullptr},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " capacity " + std::to_string(c.capacity));
    EXPECT_EQ(NameOf(c), c.expected ? c.expected : "(kept)");
  }
}

TEST(LanguageTest, CodeOfTwoLetterCodes) {
  const Lookup cases[] = {
      {"es", 8, "spa"},   {"hy", 8, "arm"},    {"de", 8, "deu"},   {"zh", 8, "zho"},
      {"rw", 8, "kin"},   {"kw", 8, "cor"},    {"zu", 8, "zul"},   {"es", 3, "sp"},
      {"zz", 8, nullptr}, {"eng", 8, nullptr}, {"ES", 8, nullptr}, {"e", 8, nullptr},
      {"", 8, nullptr},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " capacity " + std::to_string(c.capacity));
    EXPECT_EQ(CodeOf(c), c.expected ? c.expected : "(kept)");
  }
}

TEST(LanguageTest, ConvertsInPlaceAndLeavesUnknownCodesAsTheyAre) {
  // The track normalisation hands the code field as both input and output.
  char code[8] = "fr";
  LanguageCodeOf(code, code);
  EXPECT_STREQ(code, "fra");
  LanguageCodeOf(code, code);  // a three-letter code is never a key
  EXPECT_STREQ(code, "fra");

  std::string text = "hy";
  LanguageCodeOf(text, &text);
  EXPECT_EQ(text, "arm");

  std::string name;
  LanguageNameOf("xx", &name);
  EXPECT_EQ(name, "");
  LanguageNameOf("nob", &name);
  EXPECT_EQ(name, "Norwegian Bokm");
}

TEST(LanguageTest, CodeOfLocaleUsesTheLanguagePart) {
  const std::pair<const char*, const char*> cases[] = {
      {"es_ES.UTF-8", "spa"}, {"pt_BR", "por"},     {"de", "deu"}, {"sr_RS@latin", "srp"},
      {"fr.UTF-8", "fra"},    {"es-ES", "spa"},     {"C", ""},     {"C.UTF-8", ""},
      {"POSIX", ""},          {"ast_ES.UTF-8", ""}, {"", ""},      {"EN_us", ""},
  };
  for (const auto& [locale, code] : cases) EXPECT_EQ(LanguageCodeOfLocale(locale), code) << locale;
}

TEST(LanguageTest, CutToCapacityNeverSplitsACharacter) {
  const std::string text =
      "a\xE2\x82\xAC"
      "b";  // "a€b": the euro sign is three bytes
  EXPECT_EQ(CutToCapacity(text, 0), "");
  EXPECT_EQ(CutToCapacity(text, 2), "a");
  EXPECT_EQ(CutToCapacity(text, 3), "a");
  EXPECT_EQ(CutToCapacity(text, 4), "a");
  EXPECT_EQ(CutToCapacity(text, 5), "a\xE2\x82\xAC");
  EXPECT_EQ(CutToCapacity(text, 6), text);
  EXPECT_EQ(CutToCapacity(text, 60), text);
}

}  // namespace
}  // namespace korvindel::config
