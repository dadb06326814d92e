// The parts of the title lookup that only read text: the search paths and the two kinds of
// page, with the markup the markers were chosen for.
#include <gtest/gtest.h>

#include "korvindel/lookup/imdb_lookup.h"

namespace korvindel::lookup {
namespace {

constexpr const char* kMarker = "<meta property=\"og:url\" content=\"http://www.imdb.com/title/";

TEST(SearchPath, YearAndAttempts) {
  struct Case {
    const char* query;
    int attempt;
    const char* path;
  };
  const Case cases[] = {
      {"the big film (2012)", 0, "/find?s=tt&q=the+big+film+(2012)"},
      {"the big film (2012)", 1, "/find?s=tt&q=the+big+film&exact=true"},
      {"the big film (2012)", 2, "/find?s=tt&q=the+big+film"},
      {"the big film", 0, "/find?s=tt&q=the+big+film&exact=true"},
      {"the big film", 2, "/find?s=tt&q=the+big+film"},
      {"tom & jerry (1999)", 0, "/find?s=tt&q=tom+%26+jerry+(1999)"},
      {"caf\xE9", 0, "/find?s=tt&q=caf%E9&exact=true"},
      {"(2012)", 0, "/find?s=tt&q=+(2012)"},  // a year alone leaves an empty query
      // Whatever stands between the parentheses cannot change the request.
      {"x (1&a=)", 0, "/find?s=tt&q=x+(1%26a%3D)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchPath(PrepareSearchQuery(c.query), c.attempt), c.path) << c.query;
  }
  EXPECT_EQ(PageAddressMarker(*config::ParseServiceAddress("http://www.imdb.com")),
            std::string(kMarker));
  EXPECT_EQ(std::string(kMarker).size(), 59u);
}

TEST(SearchPage, FirstResultLink) {
  struct Case {
    const char* page;
    std::optional<std::string> link;
  };
  const std::string table = "<title>Find - IMDb</title><table class=\"findList\">";
  const Case cases[] = {
      {"<table class=\"findList\"><tr><a href=\"/title/tt0111161/?ref_=fn\">", "/title/tt0111161/"},
      {"<a href=\"/title/tt1/\"><table class=\"findList\"><a href=\"/title/tt22/\">",
       "/title/tt22/"},  // only after the table
      {"<table class=\"findList\"></table>", std::nullopt},
      {"<table class=\"findList\"><a href=\"/title/tt123", std::nullopt},  // no closing "/"
      {"<table class=\"findList\"><a href=\"/title/", std::nullopt},       // ends at the anchor
      {"<table class=\"findList\"><a href=\"/title//x/", "/title//x/"},    // from its 2nd char
      {"<a href=\"/title/tt1/\">", std::nullopt},                          // no table
  };
  for (const Case& c : cases) EXPECT_EQ(FirstResultLink(c.page), c.link) << c.page;
  EXPECT_TRUE(IsSearchPage(table));
  EXPECT_TRUE(IsSearchPage("<TITLE>find - imdb</TITLE>"));
  EXPECT_FALSE(IsSearchPage("<title>Find - IMDb</titl"));
}

TEST(TitlePage, Fields) {
  struct Case {
    std::string page;
    TitleLookupResult result;  // local, original, year, id
  };
  const std::string head = std::string(kMarker) + "tt0000042/\" />";
  const std::string extra =
      "<span class=\"title-extra\" itemprop=\"name\">\n\"Der gro\xC3\x9F"
      "e Film\"\n<i>(original title)</i></span>";
  const Case cases[] = {
      {head +
           "<title>La Gran Pel\xC3\xAD"
           "cula (2012) - IMDb</title>" +
           extra,
       {"La Gran Pel\xC3\xAD"
        "cula",
        "Der gro\xC3\x9F"
        "e Film",
        "2012", "tt0000042"}},
      {head + "<title>Film (TV Movie 1999) - IMDb</title>", {"Film", "", "1999", "tt0000042"}},
      {head + "<title>Film (Video) - IMDb</title>", {"Film", "", "", "tt0000042"}},
      {head + "<title>What? Why: (2001) - IMDb</title>",
       {"What\xC2\xBF Why,", "", "2001", "tt0000042"}},
      // The last " (" decides; the year search starts there.
      {head + "<title>A (B) C (2003) - IMDb</title>", {"A (B) C", "", "2003", "tt0000042"}},
      {head + "<title>No year - IMDb</title>", {"", "", "", "tt0000042"}},
      // Without the page address nothing is taken, not even the title.
      {"<title>Film (2012) - IMDb</title>" + extra, {"", "", "", ""}},
      // No "/" after the identifier: the rest of the page.
      {std::string(kMarker) + "tt9", {"", "", "", "tt9"}},
      // The original-title span cut short.
      {head + "<title>Film (2012)</title><span class=\"title-extra\">\"Orig",
       {"Film", "", "2012", "tt0000042"}},
  };
  for (const Case& c : cases) {
    const TitleLookupResult r = ParseTitlePage(c.page, kMarker);
    EXPECT_EQ(r.localTitle, c.result.localTitle) << c.page;
    EXPECT_EQ(r.originalTitle, c.result.originalTitle) << c.page;
    EXPECT_EQ(r.year, c.result.year) << c.page;
    EXPECT_EQ(r.imdbId, c.result.imdbId) << c.page;
  }
  // A title longer than the result holds is cut, never inside a UTF-8 character.
  const std::string long_title(1022, 'a');
  const TitleLookupResult cut =
      ParseTitlePage(head + "<title>" + long_title + "\xC3\xA9xyz (2000)</title>", kMarker);
  EXPECT_EQ(cut.localTitle, long_title);
}

}  // namespace
}  // namespace korvindel::lookup
