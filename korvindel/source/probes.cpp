/*
 * Builds eac3to command lines as quoted text, runs them, and turns the files they leave into
 * chapter times, a 3D mark and core bitrates. Both probes write to the same log path, so each
 * reads its log before another run starts. The core bitrates also need the track counts and audio
 * profiles already in SourceInfo, because rows are matched to the listing by track number.
 */
#include "korvindel/source/probes.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "korvindel/source/text_search.h"
#include "platform/process.h"

namespace korvindel::source {
namespace {

constexpr auto npos = std::string_view::npos;
using platform::QuoteArgument;

// Starts with a space because it is appended straight to the quoted source. Title 3 gives ` 3) 1:
// ` followed by the chapter file and the log option.
std::string TitleAndTail(const Eac3to& tool, int title) {
  return " " + std::to_string(title) + ") 1: " + QuoteArgument(tool.ChapterPath()) +
         " -log=" + QuoteArgument(tool.LogPath());
}

bool IsProfileWithCore(std::string_view profile) {
  return profile == "MA" || profile == "HRA";
}

}  // namespace

int CurrentPlaylistRow(const SourceInfo& source) {
  if (source.joinPlaylist != 0) return source.joinPlaylist;
  if (source.playlistNo != 0) return source.playlistNo;
  return 1;
}

std::string ChapterCommand(const Eac3to& tool, std::string_view path, int title,
                           SourceInfo& source) {
  const std::string exe = QuoteArgument(tool.program);
  if (RFindNoCase(path, ".m2ts") != npos) {
    source.singleClipSource = 1;
    return exe + " " + QuoteArgument(path) + " 1: " + QuoteArgument(tool.ChapterPath()) +
           " -log=" + QuoteArgument(tool.LogPath());
  }
  if (source.openedFromMpls) {
    const std::string playlist = std::string(path) + "/BDMV/PLAYLIST/" +
                                 source.Playlist(CurrentPlaylistRow(source)).playlistFile.str();
    return exe + " " + QuoteArgument(playlist) + TitleAndTail(tool, title);
  }
  return exe + " " + QuoteArgument(path) + TitleAndTail(tool, title);
}

bool LogMarksRightEye(std::istream& log) {
  constexpr std::size_t kPiece = 499;
  std::string line;
  while (std::getline(log, line)) {
    // Without this a blank line ending in CR LF would not count as empty, and the scan would run
    // on past it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return false;
    for (std::size_t pos = 0; pos < line.size(); pos += kPiece) {
      if (ContainsNoCase(std::string_view(line).substr(pos, kPiece), "(right eye)")) return true;
    }
  }
  return false;
}

std::string ChapterListOf(std::string_view chapterFile) {
  const auto lines = SplitPieces(chapterFile, "\r\n");
  std::string list;
  // Adding to i rather than subtracting from the size keeps an empty list from wrapping around.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t eq = line.find('=');
    if (eq == npos) continue;
    // "CHAPTER01NAME=" is skipped for its final E. "CHAPTER01=00:05:10.500" stays: from the equals
    // sign on it has 13 characters, above the limit of 11.
    if (eq > 0 && line[eq - 1] == 'E') continue;
    if (line.size() - eq < 11) continue;
    list.append(line.substr(eq + 1));
    list.push_back('\n');
  }
  return list;
}

ChapterProbeResult ProbeChapters(const Eac3to& tool, const std::string& path, int title,
                                 SourceInfo& source) {
  ChapterProbeResult result;
  if (RFindNoCase(path, ".mkv") != npos) {
    source.isMkv = 1;
    result.matroska = true;
    return result;
  }
  tool.Run(ChapterCommand(tool, path, title, source));
  const std::string chapterFile = TakeFile(tool.ChapterPath(), kEac3toLogMaxBytes);

  const std::string log_path = tool.LogPath();
  {
    // The scope closes the log before it is deleted.
    std::ifstream log(log_path, std::ios::binary);
    if (log && LogMarksRightEye(log)) source.is3D = 1;
  }
  ::unlink(log_path.c_str());

  if (source.is3D) result.bitrateMaximum = kBitrateMaximum3D;
  result.chapters = ChapterListOf(chapterFile);
  if (result.chapters.empty()) source.noChapters = 1;
  return result;
}

std::string CoreBitrateCommand(const Eac3to& tool, std::string_view streamPath) {
  return ListingCommand(tool, streamPath);
}

void ApplyCoreBitrates(std::string_view listing, SourceInfo& source) {
  if (listing.empty() || ContainsNoCase(listing, "<ERROR>")) return;
  // Tracks are numbered from 1: chapters if listed, then video, then audio. With chapters and one
  // video track, audio row 0 is number 3 and its marker is "3: ".
  const int first = source.videoCount + 1 + (listing.find("1: Chapters") != npos ? 1 : 0);
  for (int i = 0; i < source.audioCount && i < kMaxAudio; ++i) {
    TrackInfo::Audio& row = source.audio[i];
    if (!IsProfileWithCore(row.formatProfile.view())) continue;
    const std::string marker = std::to_string(i + first) + ": ";
    const std::size_t at = listing.find(marker);
    if (at == npos) return;
    const std::size_t end = listing.find("z)", at);
    if (end == npos) return;
    // Capping the start at the end keeps the length below from wrapping. The 2 added there keeps
    // the closing "z)" in the text.
    const std::size_t from = std::min(at + 3, end);
    const std::string_view described = listing.substr(from, end + 2 - from);
    const std::size_t core = described.find("(core");
    if (core == npos) return;
    for (std::string_view piece : SplitPieces(described.substr(core), ",")) {
      if (ContainsNoCase(piece, "kbps")) {
        // The first character is the space after the comma, so " 1509kbps" is read from its digits
        // and gives 1509.
        row.bitrate = LeadingInt(piece.substr(1));
        break;
      }
    }
  }
}

// Call it once the audio rows are filled; with an audio count of 0 nothing is changed.
void ProbeCoreBitrates(const Eac3to& tool, const std::string& streamPath, SourceInfo& source) {
  tool.Run(CoreBitrateCommand(tool, streamPath));
  ApplyCoreBitrates(TakeFile(tool.LogPath(), kEac3toLogMaxBytes), source);
}

}  // namespace korvindel::source
