// The analysis of an opened source: eac3to's listing of a Blu-ray folder or playlist, the
// main-title choice or the playlist selection, the chapter and core-bitrate probes, the
// MediaInfo reading, the track lists and the output name. Values in, a view of the source
// section out; running eac3to and the title lookup are services the caller provides.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvindel/lookup/title_name.h"
#include "korvindel/source/bluray_listing.h"
#include "korvindel/source/source_info.h"
#include "korvindel/source/track_lists.h"

namespace korvindel::source {

struct AnalysisServices {
  std::string eac3toPath;  // the program folder's "eac3to/eac3to"
  std::string tempPath;    // the TempPath setting
  std::string outPath;     // the OutPath setting
  int scrapeMode = 0;      // the Scrape setting
  // Runs eac3to with these arguments and waits; only the files it leaves are used.
  std::function<void(const std::vector<std::string>& argv)> runEac3to;
  // A clip's size, or nothing when it cannot be opened.
  std::function<std::optional<std::uint64_t>(const std::string& path)> fileSize;
  lookup::TitleLookup lookup;  // empty: nothing is ever found
  // Why a stream file cannot be a source (see StreamFileProblem); empty: every path is
  // taken as it is. Asked before any tool reads the file.
  std::function<std::optional<std::string>(const std::string& path)> streamProblem;
  // Whether a stream in which MediaInfo finds no video is refused.
  bool refuseWithoutVideo = false;
};

// The eac3to command lines, as arguments: the listing, the three chapter forms and the
// core-bitrate listing.
std::vector<std::string> ListingArguments(const AnalysisServices& s, const std::string& path);
std::vector<std::string> ChapterArguments(const AnalysisServices& s, const SourceInfo& source,
                                          const std::string& path, int title);
std::vector<std::string> CoreBitrateArguments(const AnalysisServices& s,
                                              const std::string& stream_path);

// The source section after an analysis.
struct SourceView {
  std::string source;           // SOURCE: the analysed stream file
  std::string playlistCaption;  // PLAYLIST
  std::string chapters;         // CAPITOLS
  std::string out;              // OUT
  TrackLines lines;             // S_VIDEO, S_AUDIO, S_SUB
  bool showImdb = false;
  bool show3DModePanel = false;  // a 3D title of a folder or playlist
  int bitrateMaximum = 40000;    // raised for 3D titles
  // Not empty when the stream cannot be a source (unreadable, not a file, no video): the
  // "ERROR" pop-up's text; nothing else is shown then.
  std::string refusal;
};

// Why a stream file cannot be opened as a source, in the system's words, or nullopt when it
// can: missing or unreadable ("Permission denied"), or not a regular file (a FIFO or device
// would block every reader for ever).
std::optional<std::string> StreamFileProblem(const std::string& path);

// What opening a folder or playlist leads to.
struct OpenOutcome {
  enum class Kind { kFailed, kChoosePlaylist, kAnalysed };
  Kind kind = Kind::kFailed;
  // kFailed: the "ERROR" pop-up's text.
  std::string errorText;
  // kChoosePlaylist: the selection panel's items, its INFO text (empty: the resource's) and
  // the path to hand back to PlaylistGo.
  std::vector<PlaylistItem> items;
  std::string selectionInfo;
  std::string path;
  // kAnalysed.
  SourceView view;
};

// ListBluRay of a folder or playlist file; `source` must have been cleared, and for a
// playlist file `openedFromMpls` set.
OpenOutcome ListBluRay(const std::string& path, SourceInfo& source, const AnalysisServices& s);
// The playlist selection's Proceed with entry `n`.
SourceView PlaylistGo(const std::string& path, int n, SourceInfo& source,
                      const AnalysisServices& s);
// A clip or Matroska file opened directly.
SourceView OpenStreamFile(const std::string& path, SourceInfo& source, const AnalysisServices& s);

// The probes on their own (chapters into the returned text; core rates into the rows).
std::string ProbeChapters(const std::string& path, int title, SourceInfo& source,
                          const AnalysisServices& s);
void ProbeCoreBitrates(const std::string& stream_path, SourceInfo& source,
                       const AnalysisServices& s);

// The services of the running program: eac3to below the program folder run quietly, clip
// sizes from the file system, the folders and the Scrape mode from the settings given.
AnalysisServices ProgramAnalysisServices(const std::string& programDir, const std::string& tempPath,
                                         const std::string& outPath, int scrapeMode);

}  // namespace korvindel::source
