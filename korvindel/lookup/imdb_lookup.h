// The title lookup on the title database's web site: the search requests in their fixed order,
// the page parsing, and the lookup bound to a real HTTP session. The parsing functions are
// pure, for the tests and the fuzz target; the request loop takes its transport as a function.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvindel/config/network_services.h"
#include "korvindel/lookup/http_client.h"
#include "korvindel/lookup/title_name.h"

namespace korvindel::lookup {

// Every page is read into a buffer of this size (a chunk that does not fit ends the body).
inline constexpr std::size_t kPageBufferBytes = 524288;
// Three search pages and one title page.
inline constexpr int kMaxLookupRequests = 4;

// A search page (its <title> is "Find - IMDb", any letter case) rather than a title page.
bool IsSearchPage(std::string_view page);
// The path of the first result of a search page's results table ("/title/tt…/"), or nothing
// when the page has no table, no result or no "/" closing the identifier.
std::optional<std::string> FirstResultLink(std::string_view page);
// What a title page says: the identifier after `page_address` (the page-address marker:
// `<meta property="og:url" content="` + origin + "/title/"), the local title and year from
// <title>, the original title from the title-extra span. Empty fields where the page has none.
TitleLookupResult ParseTitlePage(std::string_view page, std::string_view page_address);
// The page-address marker of a service.
std::string PageAddressMarker(const config::ServiceAddress& service);

// A year "(yyyy)" in the query taken out: the query is cut before it.
struct SearchQuery {
  std::string text;  // form-encoded
  std::string year;  // form-encoded; empty when the query held none
};
SearchQuery PrepareSearchQuery(std::string query);
// The search path of attempt 0, 1 or 2.
std::string SearchPath(const SearchQuery& query, int attempt);

// The page of a path; nothing or an empty text when there is none.
using PageFetcher = std::function<std::optional<std::string>(const std::string& path)>;

// The lookup of a lower-cased query; the result when a local title was found.
std::optional<TitleLookupResult> LookupImdbTitle(std::string query, const PageFetcher& fetch,
                                                 std::string_view page_address);

// The lookup over HTTP(S) with `service`; every request of one lookup shares the limits'
// time budget, and `cancel` (may be null) ends it early.
TitleLookup NetworkTitleLookup(config::ServiceAddress service, HttpLimits limits = {},
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace korvindel::lookup
