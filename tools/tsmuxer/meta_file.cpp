/*
 * Reads the text of a .meta file into global options and a list of tracks, and converts the frame
 * rates and clock times written as text. ParseMeta goes line by line: a MUXOPT line feeds the
 * options, other lines become tracks, and the first malformed line ends the parse with an error.
 * Splitting leaves quote marks in place so that separators inside them survive; they come off only
 * when a path or value is stored.
 */
#include "tools/tsmuxer/meta_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace korvindel::tsmuxer {

namespace {

// The casts matter: isspace is undefined for negative char values, which non-ASCII bytes can be.
std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string Unquote(const std::string& text) {
  // The length check keeps a lone quote mark from counting as both the opening and the closing
  // one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// Whitespace-separated words outside quotes, for the MUXOPT line.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      // The test for empty lets a run of spaces act as one separator.
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

void AddNameValue(const std::string& item, std::map<std::string, std::string>* into) {
  // Only the first '=' splits, so a value may contain more of them. A name given twice keeps its
  // last value.
  const size_t eq = item.find('=');
  if (eq == std::string::npos) {
    (*into)[Trim(item)] = "";
    return;
  }
  std::string name = Trim(std::string_view(item).substr(0, eq));
  std::string value = Unquote(Trim(std::string_view(item).substr(eq + 1)));
  (*into)[name] = value;
}

}  // namespace

std::string MetaTrack::Get(const std::string& name, const std::string& fallback) const {
  auto it = params.find(name);
  // The fallback covers only a missing name; one written without a value returns an empty string.
  return it == params.end() ? fallback : it->second;
}

std::string MetaFile::Option(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

std::vector<std::string> SplitOutsideQuotes(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == separator && !quoted) {
      pieces.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // The last piece is added even when empty, so the result has at least one element and "a," gives
  // two.
  pieces.push_back(Trim(current));
  return pieces;
}

MetaParseResult ParseMeta(std::string_view text) {
  MetaFile meta;
  int line_number = 0;
  size_t pos = 0;
  // With <= a final line without a newline is still read. Text that ends in a newline yields one
  // more empty line, which is skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));  // also drops the CR of CR LF files
    pos = end + 1;
    // Counted before blank and comment lines are skipped, so error messages give the line's real
    // position in the file.
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    // The character after the word is checked so that a longer name starting with MUXOPT is parsed
    // as a track line.
    if (line.rfind("MUXOPT", 0) == 0 &&
        (line.size() == 6 || std::isspace(static_cast<unsigned char>(line[6])))) {
      for (const std::string& word : SplitWords(std::string_view(line).substr(6))) {
        std::string option = word;
        while (!option.empty() && option[0] == '-') option.erase(0, 1);
        if (!option.empty()) AddNameValue(option, &meta.options);
      }
      continue;
    }
    std::vector<std::string> fields = SplitOutsideQuotes(line, ',');
    if (fields.size() < 2 || fields[0].empty() || Unquote(fields[1]).empty()) {
      return {std::nullopt, "line " + std::to_string(line_number) +
                                ": expected CODEC, \"file\" [, name=value ...]"};
    }
    MetaTrack track;
    track.codec = fields[0];
    track.path = Unquote(fields[1]);
    track.line_number = line_number;
    for (size_t i = 2; i < fields.size(); ++i) {
      // Empty fields, such as one after a trailing comma, are ignored.
      if (!fields[i].empty()) AddNameValue(fields[i], &track.params);
    }
    meta.tracks.push_back(std::move(track));
  }
  return {std::move(meta), {}};
}

bool ParseFrameRate(const std::string& text, int* numerator, int* denominator) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Trailing text is refused, and the negated comparison also catches NaN. The outputs stay
  // untouched on failure.
  if (end == text.c_str() || *end != '\0' || !(value > 0.0) || value > 1000.0) return false;
  // The NTSC rates are written rounded; they mean the x1000/1001 rates.
  static const struct {
    double written;
    int num;
  } kNtsc[] = {{23.976, 24000}, {29.97, 30000}, {59.94, 60000}, {47.952, 48000}, {119.88, 120000}};
  for (const auto& rate : kNtsc) {
    // The tolerance accepts 23.98 as 24000/1001, being 0.004 away, but leaves 24 and 30 as whole
    // rates.
    if (std::fabs(value - rate.written) < 0.006) {
      *numerator = rate.num;
      *denominator = 1001;
      return true;
    }
  }
  // 25 becomes 25/1, while 12.5 becomes 12500/1000, which is not reduced.
  if (std::fabs(value - std::round(value)) < 1e-6) {
    *numerator = static_cast<int>(std::lround(value));
    *denominator = 1;
  } else {
    *numerator = static_cast<int>(std::lround(value * 1000.0));
    *denominator = 1000;
  }
  return true;
}

long long ParseClockTimeMs(const std::string& raw) {
  const std::string text = Trim(raw);
  if (text.empty()) return -1;
  std::vector<std::string> parts = SplitOutsideQuotes(text, ':');
  if (parts.size() > 3) return -1;
  double seconds = 0.0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) return -1;
    for (char c : part) {
      // Only the last part may have a decimal point. Signs are refused, so -1 can only mean an
      // error.
      if (!std::isdigit(static_cast<unsigned char>(c)) && !(c == '.' && i + 1 == parts.size())) {
        return -1;
      }
    }
    // Each further part multiplies what came before by 60: 1:02:03.5 goes 1, 62, 3723.5 and
    // returns 3723500. Parts are not limited to 59, so 90:00 is ninety minutes.
    seconds = seconds * 60.0 + std::strtod(part.c_str(), nullptr);
  }
  return std::llround(seconds * 1000.0);
}

}  // namespace korvindel::tsmuxer
