/*
 * Finds a title's name, year and identifier by requesting IMDb pages and searching their HTML for
 * fixed pieces of text. LookupImdbTitle drives it: it turns the query into search paths, fetches a
 * page, and either follows the first result, tries the next search form, or hands a title page to
 * ParseTitlePage. NetworkTitleLookup supplies the transport, with a new HttpSession for each
 * lookup. A lookup counts as successful only when a local title was found.
 */
#include "korvindel/lookup/imdb_lookup.h"

#include <cstdlib>

namespace korvindel::lookup {
namespace {

constexpr std::string_view kSearchTitle = "<title>Find - IMDb</title>";
constexpr std::string_view kResultsTable = "<table class=\"findList\">";
constexpr std::string_view kResultLink = "<a href=\"/title/";
constexpr std::string_view kOriginalTitle = "<span class=\"title-extra\"";
// The results each hold up to 1023 bytes.
constexpr std::size_t kResultBytes = 1023;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < needle.size() && Lower(text[at + k]) == Lower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// At most kResultBytes, never ending inside a UTF-8 character.
std::string Capped(std::string_view text) {
  if (text.size() <= kResultBytes) return std::string(text);
  // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
  // character's lead byte: with a two-byte character at 1022 and 1023 the result is 1022 bytes
  // long.
  std::size_t end = kResultBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// A link from a page becomes our next request path: only visible ASCII may go into it.
bool IsPlainPath(std::string_view path) {
  for (char c : path) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, the second test catches them.
    if (c <= ' ' || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

bool IsSearchPage(std::string_view page) {
  return ContainsIgnoringCase(page, kSearchTitle);
}

std::optional<std::string> FirstResultLink(std::string_view page) {
  const std::size_t table = page.find(kResultsTable);
  if (table == std::string_view::npos) return std::nullopt;
  const std::size_t anchor = page.find(kResultLink, table + kResultsTable.size());
  if (anchor == std::string_view::npos) return std::nullopt;
  // The identifier's closing "/" is looked for from its second character on.
  const std::size_t from = anchor + kResultLink.size() + 1;
  if (from > page.size()) return std::nullopt;
  const std::size_t slash = page.find('/', from);
  if (slash == std::string_view::npos) return std::nullopt;
  // Starts after the opening quote and runs through the slash, so a link to
  // "/title/tt0000001/?ref=x" yields "/title/tt0000001/", without the query part.
  const std::size_t start = anchor + std::string_view("<a href=\"").size();
  return std::string(page.substr(start, slash + 1 - start));
}

std::string PageAddressMarker(const config::ServiceAddress& service) {
  return "<meta property=\"og:url\" content=\"" + service.Origin() + "/title/";
}

TitleLookupResult ParseTitlePage(std::string_view page, std::string_view page_address) {
  TitleLookupResult result;
  const std::size_t marker = page.find(page_address);
  // An empty address would match at position 0 and take the page's first text as the identifier. A
  // page without the marker gives an empty result, which LookupImdbTitle reports as nothing found.
  if (marker == std::string_view::npos || page_address.empty()) return result;
  const std::string_view after = page.substr(marker + page_address.size());
  result.imdbId = Capped(after.substr(0, after.find('/')));

  const std::size_t open = page.find("<title>");
  std::string_view title;
  if (open != std::string_view::npos) {
    const std::size_t text = open + 7;
    const std::size_t close = page.find("</title>", text);
    if (close != std::string_view::npos) title = page.substr(text, close - text);
  }
  // The last " (" separates name and year, so "Film (Part 1) (1999) - IMDb" gives the name "Film
  // (Part 1)".
  const std::size_t paren = title.rfind(" (");
  if (paren != std::string_view::npos) {
    result.localTitle = MakeFileNameSafe(Capped(title.substr(0, paren)));
    // Years right after the bracket are tried first, then ones after a blank: "(TV Series 2008)"
    // matches only " 2", and the four characters from there read 2008.
    for (std::string_view start : {"(1", "(2", " 1", " 2"}) {
      const std::size_t at = title.find(start, paren);
      if (at == std::string_view::npos) continue;
      // The four characters after the match's first one, read as a number ("%d").
      const std::string digits(title.substr(at + 1, 4));
      result.year = std::to_string(std::strtol(digits.c_str(), nullptr, 10));
      break;
    }
  }

  const std::size_t extra = page.find(kOriginalTitle);
  if (extra == std::string_view::npos) return result;
  const std::size_t gt = page.find('>', extra);
  if (gt == std::string_view::npos) return result;
  // Starting after the tag's ">" passes over the quotes around its attributes; the text taken is
  // the first quoted piece behind it.
  const std::size_t q1 = page.find('"', gt);
  if (q1 == std::string_view::npos) return result;
  const std::size_t q2 = page.find('"', q1 + 1);
  if (q2 == std::string_view::npos) return result;
  result.originalTitle = MakeFileNameSafe(Capped(page.substr(q1 + 1, q2 - q1 - 1)));
  return result;
}

SearchQuery PrepareSearchQuery(std::string query) {
  SearchQuery prepared;
  for (std::size_t p = 0; p + 6 <= query.size(); ++p) {
    if (query[p] != '(' || query[p + 5] != ')') continue;
    // Encoded like the query: a real year is four digits and stays as it is, anything else
    // must not change the request.
    prepared.year = UrlEncodeQuery(query.substr(p + 1, 4));
    // "heat (1995)" has its "(" at 5, so it is cut to 4 characters, "heat"; anything behind the
    // year goes too.
    query.resize(p > 0 && query[p - 1] == ' ' ? p - 1 : p);
    break;
  }
  prepared.text = UrlEncodeQuery(query);
  return prepared;
}

std::string SearchPath(const SearchQuery& query, int attempt) {
  if (attempt == 0 && !query.year.empty())
    return "/find?s=tt&q=" + query.text + "+(" + query.year + ")";
  if (attempt <= 1) return "/find?s=tt&q=" + query.text + "&exact=true";
  return "/find?s=tt&q=" + query.text;
}

std::optional<TitleLookupResult> LookupImdbTitle(std::string query, const PageFetcher& fetch,
                                                 std::string_view page_address) {
  const SearchQuery search = PrepareSearchQuery(std::move(query));
  const bool has_year = !search.year.empty();
  int attempt = 0;
  std::optional<std::string> link;
  TitleLookupResult result;
  for (int request = 0; request < kMaxLookupRequests; ++request) {
    const std::string path = link ? *link : SearchPath(search, attempt);
    const std::optional<std::string> page = fetch(path);
    if (!page || page->empty()) break;
    if (!IsSearchPage(*page)) {
      result = ParseTitlePage(*page, page_address);
      break;
    }
    if (page->find(kResultsTable) != std::string::npos) {
      link = FirstResultLink(*page);
      if (!link || !IsPlainPath(*link)) break;
      continue;
    }
    link.reset();
    if (attempt == 2) break;
    // With a year the attempts go 0, 1, 2. Without one, attempt 0 already was the exact search
    // that attempt 1 would repeat, so 1 is skipped.
    attempt = attempt == 0 && has_year ? 1 : 2;
  }
  if (result.localTitle.empty()) return std::nullopt;
  return result;
}

TitleLookup NetworkTitleLookup(config::ServiceAddress service, HttpLimits limits,
                               const std::atomic<bool>* cancel) {
  return [service = std::move(service), limits,
          cancel](std::string query) -> std::optional<TitleLookupResult> {
    // Each call builds its own session and so gets the full time budget; cancel is kept as a
    // pointer and must outlive the returned lookup.
    HttpSession session(service, limits, {}, cancel);
    const PageFetcher fetch = [&session](const std::string& path) -> std::optional<std::string> {
      std::optional<HttpAnswer> answer = session.Get(path, kPageBufferBytes);
      if (!answer) return std::nullopt;
      return std::move(answer->body);
    };
    return LookupImdbTitle(std::move(query), fetch, PageAddressMarker(service));
  };
}

}  // namespace korvindel::lookup
