// The output name made from a source's raw title: release noise cleaned away, optionally
// looked up, composed by the user's naming mode, and made safe for a file name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvindel::lookup {

// Cleans the raw title: separators to blanks, release markers, bracketed and disc words,
// resolutions cut away; with keep_years off a year is normalised to " (yyyy)" at the end.
std::string CleanTitle(std::string_view title, bool keep_years);

// Form encoding of a query: a blank becomes "+", bytes of 128 and above and the reserved
// characters !#$%&'()*+,/:;=?@[] and control bytes become "%XX" (upper-case hex), everything
// else stays.
std::string UrlEncodeQuery(std::string_view text);

// Characters a file name cannot hold replaced ("?" by "¿"), and a dot near the end (a short
// extension) cut away.
std::string MakeFileNameSafe(std::string_view name);

struct TitleLookupResult {
  std::string localTitle;
  std::string originalTitle;
  std::string year;
  std::string imdbId;
};
// A lookup of the lower-cased query; nothing when the title was not found.
using TitleLookup = std::function<std::optional<TitleLookupResult>(std::string query)>;

struct NamedTitle {
  std::string name;
  bool showImdb = false;
  std::optional<TitleLookupResult> found;
};

// Mode 0 never looks up; the other modes ask `lookup` (none given: nothing is found) and
// compose the name from what it finds.
NamedTitle NameFromTitle(std::string_view raw_title, int mode, const TitleLookup& lookup = {});

}  // namespace korvindel::lookup
