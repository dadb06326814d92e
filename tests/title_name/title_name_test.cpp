/*
 * Checks how a disc label or release name becomes a readable title, a query string and a file
 * name. The first three tests run cleaning, encoding and file-name replacement separately on
 * literal input. The last goes through NameFromTitle, whose results show both the cleaning and the
 * character replacement. There a mode number picks the layout, and the optional lookup is a lambda
 * with a fixed answer, so the expected names depend on nothing outside the test.
 */
#include "korvindel/lookup/title_name.h"

#include <gtest/gtest.h>

namespace korvindel::lookup {
namespace {

TEST(CleanTitle, ReleaseNoiseGoes) {
  struct Case {
    const char* raw;
    bool keep_years;
    const char* cleaned;
  };
  // A year ends the title and gains brackets unless keep_years is set, which leaves it bare. A
  // bracket that holds no plain year cuts everything from there on, even a later year: "Film
  // (Director's Cut) 1999" gives "Film". Five digits, as in 19999, are not a year.
  const Case cases[] = {
      {"The.Big.Film.2010.1080p.BluRay.x264-GRP", false, "The Big Film (2010)"},
      {"The.Big.Film.2010.1080p.BluRay.x264-GRP", true, "The Big Film 2010"},
      {"THE_BIG_FILM", false, "THE BIG FILM"},
      {"THE_BIG_FILM_D1", false, "THE BIG FILM"},
      {"MOVIE_US_BD", false, "MOVIE"},
      {"Movie CEO Story", false, "Movie CEO Story"},  // "CE" only as a word of its own
      {"Film [2011] Extras", false, "Film"},
      {"Film (2011) Extended", false, "Film (2011)"},
      {"Film  (Director's Cut) 1999", false, "Film"},
      {"Film (2011x)", false, "Film"},
      {"Film by Someone", false, "Film"},
      {"Film AVCHD 720p", false, "Film"},
      {"2001 A Space Odyssey", false, "2001 A Space Odyssey"},  // a year at the start stays
      {"Odyssey 2001", false, "Odyssey (2001)"},
      {"Film 19999", false, "Film 19999"},
      {"The.Big.Film.2012.1080p.BluRay.x264-GROUP", false, "The Big Film (2012)"},
      {"The Film (1999) [Remastered]", false, "The Film (1999)"},
      {"The Film (1999) Extended", false, "The Film (1999)"},
      {"Film_BD25_Extras", false, "Film"},
      {"FILM_US", false, "FILM"},
      {"FILM_us", false, "FILM us"},  // the pairs are upper case only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanTitle(c.raw, c.keep_years), c.cleaned) << c.raw;
  }
}

TEST(UrlEncodeQuery, FormEncodesBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"the big film", "the+big+film"},
      {"tom & jerry", "tom+%26+jerry"},
      {"caf\xE9", "caf%E9"},             // a byte above 127 as it is
      {"am\xC3\xA9lie", "am%C3%A9lie"},  // UTF-8: each byte
      {"a!#$%&'()*+,/:;=?@[]z", "a%21%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5Dz"},
      {"keep-_.~\"<>", "keep-_.~\"<>"},    // not in the list: copied
      {"line\nend\x7F", "line%0Aend%7F"},  // control bytes never reach a request line
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(UrlEncodeQuery(text), encoded) << text;
  // Long texts are encoded too (a fixed buffer is not our limit).
  EXPECT_EQ(UrlEncodeQuery(std::string(2000, ' ')), std::string(2000, '+'));
}

TEST(MakeFileNameSafe, ReplacesAndCutsAShortTail) {
  // The question mark becomes the two UTF-8 bytes C2 BF, so a safe name can be longer in bytes
  // than its input.
  EXPECT_EQ(MakeFileNameSafe("A \"B\": C/D\\E|F*G<H>I?"), "A 'B', C-D-E-F-G(H)I\xC2\xBF");
  // Only a dot among the last three characters cuts the name, so the one after "Mr" survives while
  // the final one goes.
  EXPECT_EQ(MakeFileNameSafe("Mr. Smith."), "Mr. Smith");
  EXPECT_EQ(MakeFileNameSafe("Movie.ts"), "Movie");
  EXPECT_EQ(MakeFileNameSafe("Movie.a"), "Movie");
  EXPECT_EQ(MakeFileNameSafe("Movie.mkv"), "Movie.mkv");  // only the last three positions
  EXPECT_EQ(MakeFileNameSafe("..."), "");
  EXPECT_EQ(MakeFileNameSafe(""), "");
}

TEST(NameFromTitle, ModesWithAndWithoutALookup) {
  NamedTitle named = NameFromTitle("The.Big.Film.2010.1080p", 0);
  EXPECT_EQ(named.name, "The Big Film 2010");
  EXPECT_FALSE(named.showImdb);
  // No lookup yet: the cleaned title with its year.
  named = NameFromTitle("The.Big.Film.2010.1080p", 1);
  EXPECT_EQ(named.name, "The Big Film (2010)");
  EXPECT_FALSE(named.showImdb);

  std::string asked;
  TitleLookup found = [&](std::string query) -> std::optional<TitleLookupResult> {
    asked = query;
    return TitleLookupResult{"La Gran Pelicula", "The Big Film", "2010", "tt0000001"};
  };
  EXPECT_EQ(NameFromTitle("THE_BIG_FILM_2010", 1, found).name,
            "La Gran Pelicula (2010) - The Big Film");
  // Must follow the mode 1 call directly, since each later call with this lookup overwrites the
  // captured query. The lookup gets the cleaned title in lower case, with its year in brackets.
  EXPECT_EQ(asked, "the big film (2010)");
  EXPECT_EQ(NameFromTitle("x", 2, found).name, "The Big Film (2010) - La Gran Pelicula");
  EXPECT_EQ(NameFromTitle("x", 3, found).name, "La Gran Pelicula (2010)");
  EXPECT_EQ(NameFromTitle("x", 4, found).name, "The Big Film (2010)");
  const NamedTitle five = NameFromTitle("x", 5, found);
  EXPECT_EQ(five.name, "The Big Film");
  EXPECT_TRUE(five.showImdb);

  TitleLookup local_only = [](std::string) -> std::optional<TitleLookupResult> {
    return TitleLookupResult{"Title %s", "", "", "tt2"};
  };
  // An empty year still leaves its brackets, while an empty second title drops the " - " part. The
  // "%s" must come through untouched, so a title is never used as a format string.
  EXPECT_EQ(NameFromTitle("x", 1, local_only).name, "Title %s ()");
  // Mode 5 otherwise shows the second title; when that is empty the first one takes its place.
  EXPECT_EQ(NameFromTitle("x", 5, local_only).name, "Title %s");
  TitleLookup nothing = [](std::string) -> std::optional<TitleLookupResult> { return {}; };
  // A lookup that finds nothing falls back to the cleaned title, still made safe as a file name.
  EXPECT_EQ(NameFromTitle("What? 2012", 1, nothing).name, "What\xC2\xBF (2012)");
}

}  // namespace
}  // namespace korvindel::lookup
