// The title lookup against a loopback stand-in of the title site: the requests in their order
// with their exact paths, the names per mode, and every failure falling back to the cleaned
// title within the time bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "korvindel/lookup/imdb_lookup.h"
#include "tests/support/loopback_http_server.h"

namespace korvindel::lookup {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

constexpr const char* kNoResults = "<html><head><title>Find - IMDb</title></head>No results.";

std::string ResultsPage(const std::string& id) {
  return "<html><head><title>Find - IMDb</title></head><table class=\"findList\"><tr><td>"
         "<a href=\"/title/" +
         id + "/?ref_=fn_al_tt_1\">The Big Film</a></td></tr></table>";
}

// A fixed site: the pages by path; any other path is a search page without results.
class Site {
 public:
  explicit Site(std::map<std::string, Reply> pages)
      : pages_(std::move(pages)), server_([this](const LoopbackHttpServer::Request& r) {
          auto found = pages_.find(r.path);
          return found != pages_.end() ? found->second : Reply{200, kNoResults};
        }) {}

  config::ServiceAddress service() const { return *config::ParseServiceAddress(server_.origin()); }
  std::string TitlePage(const std::string& id, const std::string& title,
                        const std::string& original) const {
    std::string page = "<html><head><meta property=\"og:url\" content=\"" + server_.origin() +
                       "/title/" + id + "/\" /><title>" + title + " - IMDb</title></head>";
    if (!original.empty()) {
      page += "<span class=\"title-extra\" itemprop=\"name\">\"" + original +
              "\" <i>(original title)</i></span>";
    }
    return page;
  }
  void Set(const std::string& path, Reply reply) { pages_[path] = std::move(reply); }
  std::vector<std::string> paths() const { return server_.paths(); }
  NamedTitle Name(const std::string& raw, int mode, HttpLimits limits = {}) const {
    return NameFromTitle(raw, mode, NetworkTitleLookup(service(), limits));
  }

 private:
  std::map<std::string, Reply> pages_;
  LoopbackHttpServer server_;
};

TEST(TitleLookupHttp, ResultsTableThenTitlePageNamesEveryMode) {
  Site site({});
  site.Set("/find?s=tt&q=the+big+film+(2012)", {200, ResultsPage("tt0000001")});
  site.Set("/title/tt0000001/", {200, site.TitlePage("tt0000001",
                                                     "La Gran Pel\xC3\xAD"
                                                     "cula (2012)",
                                                     "The Big Film")});
  const std::pair<int, const char*> modes[] = {
      {1,
       "La Gran Pel\xC3\xAD"
       "cula (2012) - The Big Film"},
      {2,
       "The Big Film (2012) - La Gran Pel\xC3\xAD"
       "cula"},
      {3,
       "La Gran Pel\xC3\xAD"
       "cula (2012)"},
      {4, "The Big Film (2012)"},
      {5, "The Big Film"},
  };
  for (const auto& [mode, name] : modes) {
    const NamedTitle named = site.Name("The.Big.Film.2012.1080p.BluRay.x264-GROUP", mode);
    EXPECT_EQ(named.name, name) << mode;
    EXPECT_TRUE(named.showImdb);
    ASSERT_TRUE(named.found);
    EXPECT_EQ(named.found->imdbId, "tt0000001");
  }
  const std::vector<std::string> two = {"/find?s=tt&q=the+big+film+(2012)", "/title/tt0000001/"};
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), two.begin(), two.end());
  EXPECT_EQ(site.paths(), expected);

  // Mode 0 asks nothing.
  const NamedTitle untouched = site.Name("The.Big.Film.2012.1080p", 0);
  EXPECT_EQ(untouched.name, "The Big Film 2012");
  EXPECT_FALSE(untouched.showImdb);
  EXPECT_EQ(site.paths().size(), 10u);
}

TEST(TitleLookupHttp, AttemptsMoveOnUntilATitlePage) {
  Site site({});
  // No year: the exact search, then the plain one, which is a title page at once (a search
  // that hits one title exactly answers with that title's page).
  site.Set("/find?s=tt&q=the+big+film",
           {200, site.TitlePage("tt0000002", "The Big Film (TV Movie)", "")});
  NamedTitle named = site.Name("THE_BIG_FILM_D1", 4);
  EXPECT_EQ(named.name, "The Big Film ()");  // no year on the page: empty parentheses
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/find?s=tt&q=the+big+film&exact=true",
                                                    "/find?s=tt&q=the+big+film"}));
}

TEST(TitleLookupHttp, AFollowedLinkWithoutResultsMovesTheCounterOn) {
  Site site({});
  site.Set("/find?s=tt&q=film+(1999)", {200, ResultsPage("tt7")});
  site.Set("/title/tt7/", {200, kNoResults});
  const NamedTitle named = site.Name("Film (1999)", 1);
  EXPECT_EQ(named.name, "Film (1999)");
  EXPECT_FALSE(named.showImdb);
  // Four requests at most: three searches and one followed link.
  EXPECT_EQ(site.paths(),
            (std::vector<std::string>{"/find?s=tt&q=film+(1999)", "/title/tt7/",
                                      "/find?s=tt&q=film&exact=true", "/find?s=tt&q=film"}));
}

TEST(TitleLookupHttp, FailuresFallBackToTheCleanedTitle) {
  const std::string first = "/find?s=tt&q=what%3F+now+(2012)";
  struct Case {
    const char* what;
    Reply reply;
    std::size_t requests;
  };
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
  Site probe({});
  const std::string marker = "<meta property=\"og:url\" content=\"" + probe.service().Origin();
  const Case cases[] = {
      {"empty body", {200, ""}, 1},
      {"garbage", {200, garbage}, 1},
      {"not found page", {404, "<html>Not Found</html>"}, 1},
      // The page address lies beyond the 512 KB buffer: the page is cut before it.
      {"1 MB title page",
       {200, std::string(1 << 20, ' ') + marker + "/title/tt1/\"><title>X (2000)</title>"},
       1},
      {"redirect to another scheme", {302, "", {{"Location", "ftp://127.0.0.1/x"}}}, 1},
      {"redirect to a file", {301, "", {{"Location", "file:///etc/passwd"}}}, 1},
      {"redirect to another host", {302, "", {{"Location", "http://localhost:1/x"}}}, 1},
  };
  for (const Case& c : cases) {
    Site site({});
    site.Set(first, c.reply);
    const auto start = Clock::now();
    const NamedTitle named = site.Name("What?.Now.2012.720p", 1);
    EXPECT_EQ(named.name, "What\xC2\xBF Now (2012)") << c.what;
    EXPECT_FALSE(named.showImdb) << c.what;
    EXPECT_EQ(site.paths().size(), c.requests) << c.what;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.what;
  }
}

TEST(TitleLookupHttp, RedirectOnTheSameHostIsFollowed) {
  Site site({});
  site.Set("/find?s=tt&q=film+(2001)", {302, "", {{"Location", "/title/tt5/"}}});
  site.Set("/title/tt5/", {200, site.TitlePage("tt5", "Film (2001)", "")});
  EXPECT_EQ(site.Name("Film 2001", 3).name, "Film (2001)");
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/find?s=tt&q=film+(2001)", "/title/tt5/"}));
}

TEST(TitleLookupHttp, AnOversizedPageIsReadUpToItsBuffer) {
  Site site({});
  // What stands in the first 512 KB is read; the rest is never taken in.
  site.Set("/find?s=tt&q=big&exact=true",
           {200, site.TitlePage("tt8", "Big (2008)", "") + std::string(1 << 20, 'x')});
  EXPECT_EQ(site.Name("Big", 3).name, "Big (2008)");
}

TEST(TitleLookupHttp, ASlowServerNeverHoldsTheLookupPastItsBounds) {
  Site site({});
  site.Set("/find?s=tt&q=slow&exact=true",
           {200, site.TitlePage("tt1", "Slow (2000)", ""), {}, std::chrono::seconds(4)});
  // No byte for a second ends the request (the default is 5 s; shortened to keep this quick).
  HttpLimits stall;
  stall.stall = std::chrono::seconds(1);
  auto start = Clock::now();
  EXPECT_EQ(site.Name("Slow", 1, stall).name, "Slow");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3500));
  // The whole lookup's bound holds even while the stall bound would still wait.
  HttpLimits whole;
  whole.total = std::chrono::milliseconds(1500);
  start = Clock::now();
  EXPECT_EQ(site.Name("Slow", 1, whole).name, "Slow");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
}

TEST(TitleLookupHttp, DefaultBounds) {
  const HttpLimits limits;
  EXPECT_EQ(limits.connect, std::chrono::milliseconds(11000));
  EXPECT_EQ(limits.stall, std::chrono::milliseconds(5000));
  EXPECT_EQ(limits.total, std::chrono::milliseconds(20000));
}

TEST(TitleLookupHttp, NoServerIsAQuietFailure) {
  // Port 1 on the loopback: nothing listens, the connection is refused at once.
  const TitleLookup lookup = NetworkTitleLookup(*config::ParseServiceAddress("http://127.0.0.1:1"));
  const NamedTitle named = NameFromTitle("Film.2010", 1, lookup);
  EXPECT_EQ(named.name, "Film (2010)");
  EXPECT_FALSE(named.found);
}

}  // namespace
}  // namespace korvindel::lookup
