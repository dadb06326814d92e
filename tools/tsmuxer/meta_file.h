// The muxer's description file: a MUXOPT line with the global options and one line per stream,
// `CODEC, "path", name=value, ...`. Parsing is a pure function so every line shape the main
// program writes can be checked without touching a file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvindel::tsmuxer {

struct MetaTrack {
  std::string codec;
  std::string path;
  // Parameters without a value (down-to-ac3) are stored with an empty value.
  std::map<std::string, std::string> params;
  int line_number = 0;

  bool Has(const std::string& name) const { return params.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = {}) const;
};

struct MetaFile {
  // MUXOPT options without their leading "--"; a flag has an empty value.
  std::map<std::string, std::string> options;
  std::vector<MetaTrack> tracks;

  bool HasOption(const std::string& name) const { return options.count(name) != 0; }
  std::string Option(const std::string& name, const std::string& fallback = {}) const;
};

struct MetaParseResult {
  std::optional<MetaFile> meta;
  std::string error;  // set when meta is empty
};

MetaParseResult ParseMeta(std::string_view text);

// Splits at `separator` outside double quotes; pieces are trimmed, quotes kept.
std::vector<std::string> SplitOutsideQuotes(std::string_view text, char separator);

// "23.976" -> 24000/1001 and the like; false for a text that is no positive rate.
bool ParseFrameRate(const std::string& text, int* numerator, int* denominator);

// "hh:mm:ss.zzz" (also "mm:ss", "ss.z") -> milliseconds; -1 when malformed.
long long ParseClockTimeMs(const std::string& text);

}  // namespace korvindel::tsmuxer
