// The title site's pages are outside input: whatever the bytes, reading them must end, stay
// inside the page, and keep its results within their sizes. The input is split at a NUL into
// the pages the lookup gets for its successive requests.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "korvindel/lookup/imdb_lookup.h"

using namespace korvindel::lookup;

namespace {

constexpr std::string_view kMarker = "<meta property=\"og:url\" content=\"http://t/title/";

void Check(bool ok) {
  if (!ok) std::abort();
}

// A result cut to its 1023 bytes and made safe for a file name ("?" doubles in size).
void CheckResultText(const std::string& text) {
  Check(text.size() <= 2 * 1023);
  Check(text.find_first_of("/\\:*?\"<>|") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pages;
  std::size_t at = 0;
  while (at <= input.size()) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    pages.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }

  const TitleLookupResult parsed = ParseTitlePage(pages[0], kMarker);
  CheckResultText(parsed.localTitle);
  CheckResultText(parsed.originalTitle);
  Check(parsed.imdbId.size() <= 1023);
  if (const std::optional<std::string> link = FirstResultLink(pages[0])) {
    Check(link->rfind("/title/", 0) == 0 && link->back() == '/');
  }

  std::size_t asked = 0;
  const PageFetcher fetch = [&](const std::string& path) -> std::optional<std::string> {
    Check(!path.empty() && path.front() == '/');
    return asked < pages.size() ? pages[asked++] : std::string();
  };
  const std::string query = pages.size() > 1 ? pages.back() : std::string("film (2001)");
  if (const std::optional<TitleLookupResult> found = LookupImdbTitle(query, fetch, kMarker)) {
    Check(!found->localTitle.empty());
  }
  Check(asked <= static_cast<std::size_t>(kMaxLookupRequests));
  return 0;
}
