/*
 * Turns a raw title into a name that can be used for a file, optionally with the help of a title
 * lookup. NameFromTitle leads: CleanTitle strips release wording, the lower-cased result goes to
 * the lookup, and the mode decides how the found titles and year are put together. When mode is 0,
 * or there is no lookup or no hit, the cleaned title itself is used. UrlEncodeQuery stands apart
 * from this path and serves code that builds request paths.
 */
#include "korvindel/lookup/title_name.h"

#include <climits>
#include <cwchar>
#include <cwctype>
#include <initializer_list>

namespace korvindel::lookup {
namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::size_t FindIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; same && k < needle.size(); ++k) {
      same = LowerAscii(text[at + k]) == LowerAscii(needle[k]);
    }
    if (same) return at;
  }
  return std::string_view::npos;
}

// Cuts at the first word of the list found (the list's order decides, not the position).
void CutAtFirstOf(std::string& text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    const std::size_t at = FindIgnoringCase(text, word);
    if (at != std::string::npos) {
      text.resize(at);
      return;
    }
  }
}

bool IsReleaseMarker(char a, char b) {
  const bool letter_digit =
      (a == 'C' || a == 'D' || a == 'F' || a == 'J' || a == 'P') && b >= '1' && b <= '6';
  return letter_digit || (a == 'C' && b == 'E') || (a == 'U' && b == 'S');
}

std::string Compose(const char* format, const std::string& a, const std::string& b,
                    const std::string* c = nullptr) {
  std::string text = format;
  std::size_t from = 0;
  // Each "%s" in turn, never one that a value brought in.
  auto put = [&](const std::string& value) {
    const std::size_t at = text.find("%s", from);
    if (at == std::string::npos) return;
    text.replace(at, 2, value);
    from = at + value.size();
  };
  put(a);
  put(b);
  if (c != nullptr) put(*c);
  return text;
}

std::string LowerUnderLocale(std::string_view text) {
  // Multibyte-aware through the C library, so "É" becomes "é" in a UTF-8 locale.
  std::string out;
  std::mbstate_t in_state{};
  std::mbstate_t out_state{};
  std::size_t i = 0;
  while (i < text.size()) {
    wchar_t wc = 0;
    const std::size_t used = std::mbrtowc(&wc, text.data() + i, text.size() - i, &in_state);
    // Invalid, cut-off and NUL input is passed on one byte at a time, so the loop always advances;
    // the state is reset because a failed decode leaves it unusable.
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0) {
      out.push_back(LowerAscii(text[i]));
      in_state = std::mbstate_t{};
      ++i;
      continue;
    }
    char buffer[MB_LEN_MAX];
    const std::size_t written = std::wcrtomb(
        buffer, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc))), &out_state);
    if (written == static_cast<std::size_t>(-1)) {
      // The locale cannot write the lowered character, so its original bytes are kept.
      out.append(text.substr(i, used));
    } else {
      out.append(buffer, written);
    }
    i += used;
  }
  return out;
}

}  // namespace

std::string CleanTitle(std::string_view title, bool keep_years) {
  std::string text(title);
  for (char& c : text) {
    if (c == '-' || c == '.' || c == '_') c = ' ';
  }
  // Release markers such as " D1", " CE", " US" before a blank or the end.
  for (std::size_t p = 0; p + 3 <= text.size(); ++p) {
    if (text[p] == ' ' && IsReleaseMarker(text[p + 1], text[p + 2]) &&
        (p + 3 == text.size() || text[p + 3] == ' ')) {
      text.resize(p);
      break;
    }
  }
  // The form with two blanks comes first: for "Film  [x]" the single-blank form would leave a
  // blank at the end of "Film".
  CutAtFirstOf(text, {"  [", " [", "["});
  CutAtFirstOf(text, {" BD ", " Full Blu Ray", " Full BluRay", " FullBluRay", " Blu Ray", " BluRay",
                      " BDremux", " BDRIP", " BD50", " BD25", " AVCHD", " AVC"});
  CutAtFirstOf(text, {" 1080", "1080", " 720", "720"});
  CutAtFirstOf(text, {" x264"});
  CutAtFirstOf(text, {" mkv"});
  CutAtFirstOf(text, {" by "});
  if (keep_years) return text;

  // "(yyyy)" stays as the end of the title; other parentheses go with what follows them.
  std::size_t open = text.find("  (");
  std::size_t paren = open == std::string::npos ? std::string::npos : open + 2;
  if (open == std::string::npos) {
    open = text.find(" (");
    paren = open == std::string::npos ? std::string::npos : open + 1;
  }
  if (open == std::string::npos) {
    open = text.find('(');
    paren = open;
  }
  if (open != std::string::npos) {
    // paren is the "(" itself and open the start of any blanks before it. "Film (1999) x" has
    // paren 5 and is kept to 11 characters, "Film (1999)"; "Film (Extended)" is cut at open, 4, to
    // "Film".
    const bool year = paren + 5 < text.size() &&
                      (text[paren + 1] == '1' || text[paren + 1] == '2') && text[paren + 5] == ')';
    text.resize(year ? paren + 6 : open);
  }
  // A year standing free: " 1999" becomes " (1999)" and ends the title.
  for (std::size_t p = 2; p + 5 <= text.size(); ++p) {
    if (text[p] != ' ') continue;
    const std::string_view century(text.data() + p + 1, 2);
    if ((century == "19" || century == "20") && (p + 5 == text.size() || text[p + 5] == ' ')) {
      text = text.substr(0, p) + " (" + text.substr(p + 1, 4) + ")";
      break;
    }
  }
  return text;
}

std::string UrlEncodeQuery(std::string_view text) {
  // The percent sign is escaped too, so text must be encoded exactly once: "a&b" gives "a%26b",
  // and a second pass would give "a%2526b".
  static constexpr std::string_view kReserved = "!#$%&'()*+,/:;=?@[]";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      encoded += '+';
    } else if (byte >= 127 || byte < 32 || kReserved.find(c) != std::string_view::npos) {
      // Control bytes too: a line end from a file name must not reach the request line.
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

std::string MakeFileNameSafe(std::string_view name) {
  // The dot tests look at the original length's last three positions; the replacements keep
  // every position, so the cut can be found first.
  std::size_t keep = name.size();
  const std::size_t length = name.size();
  // The loop goes on past a dot, so the leftmost one in the last three positions wins: "Film..."
  // keeps 4 characters, and "Film.ab" also keeps 4.
  for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
    if (name[length - back] == '.') keep = length - back;
  }
  std::string safe;
  for (char c : name.substr(0, keep)) {
    switch (c) {
      case '"':
        safe += '\'';
        break;
      case '*':
      case '/':
      case '\\':
      case '|':
        safe += '-';
        break;
      case ':':
        safe += ',';
        break;
      case '<':
        safe += '(';
        break;
      case '>':
        safe += ')';
        break;
      case '?':
        safe += "\xC2\xBF";
        break;  // inverted question mark
      default:
        safe += c;
    }
  }
  return safe;
}

NamedTitle NameFromTitle(std::string_view raw_title, int mode, const TitleLookup& lookup) {
  NamedTitle named;
  const std::string cleaned = CleanTitle(raw_title, mode == 0);
  if (mode == 0 || !lookup) {
    named.name = MakeFileNameSafe(cleaned);
    return named;
  }
  named.found = lookup(LowerUnderLocale(cleaned));
  if (!named.found) {
    named.name = MakeFileNameSafe(cleaned);
    return named;
  }
  const TitleLookupResult& r = *named.found;
  const bool original = !r.originalTitle.empty();
  // The found titles are not made safe here: ParseTitlePage has already done that, and Compose
  // adds only blanks, brackets and a dash. With local title "Eins", original "One" and year 1981,
  // mode 1 gives "Eins (1981) - One" and mode 2 "One (1981) - Eins"; with no original both give
  // "Eins (1981)".
  switch (mode) {
    case 1:
      named.name = original ? Compose("%s (%s) - %s", r.localTitle, r.year, &r.originalTitle)
                            : Compose("%s (%s)", r.localTitle, r.year);
      break;
    case 2:
      named.name = original ? Compose("%s (%s) - %s", r.originalTitle, r.year, &r.localTitle)
                            : Compose("%s (%s)", r.localTitle, r.year);
      break;
    case 3:
      named.name = Compose("%s (%s)", r.localTitle, r.year);
      break;
    case 4:
      named.name = Compose("%s (%s)", original ? r.originalTitle : r.localTitle, r.year);
      break;
    case 5:
      named.name = original ? r.originalTitle : r.localTitle;
      break;
    default:
      // An unknown mode falls back to the cleaned title and returns before showImdb is set, though
      // found still holds the result.
      named.name = MakeFileNameSafe(cleaned);
      return named;
  }
  named.showImdb = true;
  return named;
}

}  // namespace korvindel::lookup
