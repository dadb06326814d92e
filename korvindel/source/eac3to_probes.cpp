/*
 * Reads the texts eac3to leaves behind and carries their facts into the source record.
 * ChapterProbeKindOf picks the kind of chapter run from the path, while ChapterListFromFile and
 * LogMarksRightEye interpret a chapter file and a log. ApplyCoreBitrates corrects the provisional
 * rates set by AudioBitratesOf, so it needs the track counts and audio profiles filled in first.
 * DetectEyeOrder works from the disc's playlist file instead of a log and needs the playlist rows.
 */
#include "korvindel/source/eac3to_probes.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "korvindel/source/media_info_fields.h"
#include "tools/bluray/nav_files.h"

namespace korvindel::source {
namespace {

constexpr std::size_t kLogLineChars = 499;  // the reader's line buffer, as eac3to's lines go
constexpr std::size_t kMaxPlaylistBytes = 1 << 20;  // far above any real playlist

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

// Lowering replaces bytes one for one, so a position found in the copy is also valid in `text`.
std::size_t RFindIgnoringCase(std::string_view text, std::string_view needle) {
  return Lower(text).rfind(Lower(needle));
}

}  // namespace

// The extensions count anywhere in the path, not just at its end, and ".mkv" is tested first, so
// it decides when both occur. The flag matters only when neither is there.
ChapterProbeKind ChapterProbeKindOf(std::string_view path, bool opened_from_mpls) {
  if (RFindIgnoringCase(path, ".mkv") != std::string::npos) return ChapterProbeKind::kMatroska;
  if (RFindIgnoringCase(path, ".m2ts") != std::string::npos) return ChapterProbeKind::kClipFile;
  return opened_from_mpls ? ChapterProbeKind::kPlaylistFile : ChapterProbeKind::kDiscFolder;
}

std::string ChapterListFromFile(std::string_view text) {
  // Lines split at carriage returns and line feeds; the last piece is never a whole line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (i > start) lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  std::string chapters;
  // Comparing i + 1 with the size leaves out the last piece and also copes with an empty list,
  // where size() - 1 would wrap.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t eq = line.find('=');
    // CHAPTERnn=time counts; CHAPTERnnNAME=... ends in "E" before its "=".
    if (eq == std::string_view::npos || eq == 0 || line[eq - 1] == 'E') continue;
    // The difference counts the "=" too, so the value needs at least ten characters.
    // "CHAPTER01=00:00:00.000" has 22 characters with "=" at 9, which gives 13 and passes.
    if (line.size() - eq < 11) continue;
    chapters += line.substr(eq + 1);
    chapters += '\n';
  }
  return chapters;
}

bool LogMarksRightEye(std::string_view log) {
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t end = log.find('\n', pos);
    const bool has_end = end != std::string_view::npos;
    if (!has_end) end = log.size();
    std::string_view line = log.substr(pos, end - pos);
    // With "\r\n" line ends an empty line still holds the "\r", so both forms end the search.
    if (line.empty() || line == "\r") return false;
    // A line longer than the reader's buffer arrives in pieces.
    for (std::size_t piece = 0; piece < line.size(); piece += kLogLineChars) {
      if (Lower(line.substr(piece, kLogLineChars)).find("(right eye)") != std::string::npos) {
        return true;
      }
    }
    pos = has_end ? end + 1 : end;
  }
  return false;
}

void ApplyCoreBitrates(std::string_view log, SourceInfo& source) {
  if (log.empty() || Lower(log).find("<error>") != std::string::npos) return;
  // eac3to numbers the chapters (when listed) and the video tracks before the audio.
  int first_audio = source.videoCount + 1;
  if (log.find("1: Chapters") != std::string_view::npos) ++first_audio;
  for (int i = 0; i < source.audioCount && i < kMaxAudio; ++i) {
    TrackInfo::Audio& row = source.audio[i];
    // Skipped rows still advance i, so the numbers looked up for later rows stay right.
    if (row.formatProfile != "MA" && row.formatProfile != "HRA") continue;
    char marker[16];
    // With one video track and chapters listed, first_audio is 3: audio row 0 is looked up as "3:
    // " and row 1 as "4: ".
    std::snprintf(marker, sizeof marker, "%d: ", i + first_audio);
    const std::size_t at = log.find(marker);
    if (at == std::string_view::npos) return;
    // The description runs through the first "z)" after the marker, as in "48kHz)", and may span
    // several lines. Both characters are kept by the + 2 below.
    const std::size_t end = log.find("z)", at);
    if (end == std::string_view::npos) return;
    // The limit to `end` keeps the unsigned length below from wrapping.
    const std::size_t from = std::min(at + 3, end);
    const std::string_view description = log.substr(from, end + 2 - from);
    const std::size_t core = description.find("(core");
    if (core == std::string_view::npos) return;
    std::string_view rest = description.substr(core);
    // Walks the comma-separated pieces: "(core: DTS, 5.1 channels, 1509kbps, 48kHz)" reaches "
    // 1509kbps" at the third and stores 1509. When no piece names a rate, the row keeps the one it
    // had.
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::string_view piece = rest.substr(0, comma);
      if (Lower(piece).find("kbps") != std::string::npos) {
        // " 1509kbps": the value after the piece's first character.
        row.bitrate = static_cast<int>(
            std::clamp<long long>(LeadingNumber(piece.substr(1)), -2'000'000'000, 2'000'000'000));
        break;
      }
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
}

void DetectEyeOrder(std::string_view stream_path, SourceInfo& source) {
  const int k = source.joinPlaylist != 0 ? source.joinPlaylist
                : source.playlistNo != 0 ? source.playlistNo
                                         : 1;
  const std::size_t at = RFindIgnoringCase(stream_path, "/STREAM");
  if (at == std::string::npos) return;
  const std::string playlist_path =
      std::string(stream_path.substr(0, at)) + "/PLAYLIST/" + source.Playlist(k).playlistFile.str();
  bool right = false;
  try {
    right = bluray::ParsePlaylist(bluray::ReadFileBytes(playlist_path, kMaxPlaylistBytes))
                .mvc_base_view_r_flag;
  } catch (const std::exception&) {
    return;  // missing or damaged: the labels stay empty
  }
  // Row 0 is the base view and row 1 the dependent one, so the flag names the eye of row 0 and the
  // other row gets the opposite.
  source.video[0].eyeLabel = right ? "right  " : "left  ";
  source.video[1].eyeLabel = right ? "left  " : "right  ";
}

}  // namespace korvindel::source
