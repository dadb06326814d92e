/*
 * Moves the x264 options into a plain dialog record and back, deciding on the way in which
 * controls may be used, and rewrites an output name for a medium and 3D mode. Casing a name takes
 * three steps: UTF-8 bytes become code points, each code point changes case, and the result is
 * written back as UTF-8. Bytes that are not valid UTF-8 pass through as marked code points, so the
 * decoder, the case functions and the encoder must agree on the marking range. Nothing here keeps
 * state, but casing depends on the process's C locale.
 */
#include "korvindel/planning/advanced_options.h"

#include <cwctype>
#include <vector>

#include "korvindel/planning/target_medium.h"

namespace korvindel::planning {
namespace {

// UTF-8 to code points and back; bytes that are not valid UTF-8 pass through as themselves,
// so a name in another encoding is never lost.
std::u32string Decode(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t extra = 0;
    char32_t cp = 0;
    // C0 and C1 could only start overlong forms, and F5 and above lie beyond U+10FFFF, so they
    // match no branch; `extra` stays 0 and the byte is kept raw. Example: C3 A9 gives cp = 3, then
    // (3 << 6) | 0x29 = 0xE9, "é".
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    }
    // The last continuation byte is at i + extra, so a sequence cut off by the end of the text
    // counts as invalid instead of being read past it.
    bool valid = extra > 0 && i + extra < text.size();
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Refusing surrogates also keeps the markers unambiguous: ED B2 80 would otherwise decode to
    // 0xDC80, the marker for a raw byte 80, and three bytes would come back as one.
    if (valid && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;  // overlong forms and surrogates
    }
    if (!valid) {
      // A single byte, marked so that Encode writes it back unchanged.
      out.push_back(0xDC00 + b);
      // Only the lead byte is consumed; the bytes after it are decoded afresh, so a valid
      // character right behind a broken one survives.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::string Encode(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) {
    // Must come before the three-byte branch, which also covers this range and would write a
    // marker as three bytes instead of the one it stands for.
    if (cp >= 0xDC80 && cp <= 0xDCFF) {
      out.push_back(static_cast<char>(cp - 0xDC00));
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool IsRawByte(char32_t cp) {
  return cp >= 0xDC80 && cp <= 0xDCFF;
}

char32_t ToUpper(char32_t cp) {
  // A marker is no character; changing its case could alter the byte that Encode restores.
  if (IsRawByte(cp)) return cp;
  return static_cast<char32_t>(std::towupper(static_cast<wint_t>(cp)));
}
char32_t ToLower(char32_t cp) {
  if (IsRawByte(cp)) return cp;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp)));
}
char32_t UpperAsciiLetter(char32_t cp) {
  // Letters beyond a to z stay as they are, so TitleCaseName leaves a word such as "élan" in lower
  // case.
  return cp >= U'a' && cp <= U'z' ? cp - 32 : cp;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Position of the last occurrence of `suffix` in `name`, or npos.
std::size_t FindLast(std::string_view name, std::string_view suffix, bool ignore_case) {
  if (!ignore_case) return name.rfind(suffix);
  if (suffix.size() > name.size()) return std::string_view::npos;
  // Runs from the last possible start down to 0; testing before the decrement ends the loop
  // without the unsigned index wrapping into the body.
  for (std::size_t at = name.size() - suffix.size() + 1; at-- > 0;) {
    if (EqualsIgnoringAsciiCase(name.substr(at, suffix.size()), suffix)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

AdvancedOptions ResetAdvancedOptions() {
  return AdvancedOptions{};
}

Ring<std::string> TuneItems() {
  Ring<std::string> ring;
  ring.items = {{"none", "none"},   {"film (default)", "film"},   {"animation", "animation"},
                {"grain", "grain"}, {"stillimage", "stillimage"}, {"psnr", "psnr"},
                {"ssim", "ssim"},   {"fastdecode", "fastdecode"}};
  // Index 1 is "film", the same tune a fresh AdvancedOptions holds; reordering the items means
  // changing this too.
  ring.selected = 1;
  return ring;
}

Ring<int> CropItems() {
  Ring<int> ring;
  // The value is the picture height kept, 0 meaning no crop, which is also the item selected at
  // first.
  ring.items = {{"none  (1920 x 1080)", 0},    {"1.85:1  (1920 x 1040)", 1040},
                {"2.20:1 (1920 x 868)", 868},  {"2.35:1  (1920 x 816)", 816},
                {"2.37:1  (1920 x 808)", 808}, {"2.39:1  (1920 x 804)", 804},
                {"2.40:1  (1920 x 800)", 800}};
  return ring;
}

AdvancedDialog OpenAdvancedOptions(const AdvancedOptions& options, const source::SourceInfo& source,
                                   const AdvancedContext& context) {
  AdvancedDialog dialog;
  dialog.tune = options.tune.str();
  dialog.resize = options.resize720;
  dialog.params = options.extraParams.str();
  // Crop only for a re-encoded 2D Matroska file.
  dialog.cropEnabled =
      IsRow(context.medium, MediaRow::kMkvCrf) && source.mode3d == 0 && context.bitrateField != 1;
  // A disabled crop opens as 0 and ApplyAdvancedOptions copies that back, so applying the dialog
  // drops a crop stored earlier.
  dialog.crop = dialog.cropEnabled ? options.crop : 0;
  const source::TrackInfo::Video& v = source.video[0];
  // Resizing needs a progressive 2D source 1920 wide and a video that is really encoded, hence the
  // remux rows, a bitrate field of 1 (remux) and an untouched video all rule it out.
  dialog.resizeEnabled = v.width == 1920 && v.scanType == "p" && source.mode3d == 0 &&
                         !IsRow(context.medium, MediaRow::kMkvRemux) &&
                         !IsRow(context.medium, MediaRow::kBdRemux) && context.bitrateField != 1 &&
                         !context.videoUntouched;
  return dialog;
}

AdvancedOptions ApplyAdvancedOptions(const AdvancedDialog& dialog) {
  AdvancedOptions options;
  options.tune = dialog.tune;
  options.extraParams = dialog.params;
  options.crop = dialog.crop;
  options.resize720 = dialog.resize;
  return options;
}

std::string UpperCaseName(std::string_view name) {
  std::u32string text = Decode(name);
  for (char32_t& c : text) c = ToUpper(c);
  return Encode(text);
}

std::string TitleCaseName(std::string_view name) {
  std::u32string text = Decode(name);
  for (char32_t& c : text) c = ToLower(c);
  const std::size_t n = text.size();
  if (n == 0) return {};
  text[0] = UpperAsciiLetter(text[0]);
  // A word's first letter, unless the word is a single letter; the last character keeps its
  // case.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // "THE LORD OF A RING" becomes "The Lord Of a Ring": the lone "a" has a blank on both sides.
    // "ROCKY V" becomes "Rocky v", as the loop stops before the last character.
    if (text[i - 1] == U' ' && text[i] != U' ' && text[i + 1] != U' ') {
      text[i] = UpperAsciiLetter(text[i]);
    }
  }
  return Encode(text);
}

std::optional<std::string> AdaptOutputName(std::string_view out, int medium, int mode3d) {
  const std::size_t slash = out.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view folder = out.substr(0, slash);
  std::string_view name = out.substr(slash + 1);

  struct Suffix {
    std::string_view text;
    bool ignore_case;
  };
  // The first entry found wins, so " [2D+3D].ISO" has to precede ".ISO", or the tag would stay in
  // the name. The 3D tags come before ".mkv" because cutting at the tag removes the extension
  // behind it as well.
  static constexpr Suffix kSuffixes[] = {{" [3DSBS]", false},
                                         {" [3DTAB]", false},
                                         {".mkv", true},
                                         {" [2D+3D].ISO", true},
                                         {".ISO", true}};
  for (const Suffix& suffix : kSuffixes) {
    const std::size_t at = FindLast(name, suffix.text, suffix.ignore_case);
    if (at != std::string_view::npos) {
      // Everything from the match on is dropped, even when the suffix is not at the very end.
      name = name.substr(0, at);
      break;
    }
  }

  const bool matroska = IsRow(medium, MediaRow::kMkvCrf) || IsRow(medium, MediaRow::kMkvRemux);
  // The suffix is appended after the casing, so its own letters stay exact and the case-sensitive
  // tags are found again next time. Example: "/v/THE MOVIE [3DSBS]" for Matroska in mode 0 gives
  // "/v/The Movie.mkv".
  std::string result = matroska ? TitleCaseName(name) : UpperCaseName(name);
  switch (mode3d) {
    case 0:
      result += matroska ? ".mkv" : "";
      break;
    case 1:
    case 2:
      result += matroska ? " [3DSBS].mkv" : " [3DSBS]";
      break;
    case 3:
    case 4:
      result += matroska ? " [3DTAB].mkv" : " [3DTAB]";
      break;
    case 10:
    case 11:
      result += matroska ? ".mkv" : " [2D+3D].ISO";
      break;
    default:
      break;
  }
  return std::string(folder) + "/" + result;
}

}  // namespace korvindel::planning
