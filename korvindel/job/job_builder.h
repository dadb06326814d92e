// Add to Queue: the checks of a request in their fixed order, with their pop-ups, and the rules
// that turn the analysed source, the target section, the advanced options and the settings
// into one self-contained job record. Values in, outcome out; the panel callback only gathers
// the values, stores the record in its slot and resets the source view.
#pragma once

#include <array>
#include <string>

#include "korvindel/job/job_record.h"
#include "korvindel/planning/advanced_options.h"
#include "korvindel/planning/target_section.h"
#include "korvindel/source/source_info.h"

namespace korvindel::config {
struct Settings;
}
namespace korvindel::platform {
class UserQuestions;
}

namespace korvindel::job {

class JobQueue;

// What the system offers that a job may need; missing ones only warn.
struct Prerequisites {
  bool avisynth = false;
  bool dotNet4 = false;
  bool java = false;
  bool windows7OrLater = true;  // the Linux build always counts as such
};

struct AddJobInput {
  int freeSlot = -1;  // FindFreeSlot
  // Main panel values as they stand.
  std::string sourcePath;                    // SOURCE
  std::string outputPath;                    // OUT
  int bitrate = 0;                           // BITRATE
  std::string chapters;                      // CAPITOLS
  int mediaIndex = 0;                        // MEDIA index
  std::array<std::string, 9> mediaLabels{};  // MEDIA item labels (item 4 as relabelled)
  int videoIndex = 0;                        // S_VIDEO
  int audioIndex = 0;                        // S_AUDIO
  int subtitleIndex = 0;                     // S_SUB
  int audioTarget = 0;                       // AUDIO value
  int subtitleTarget = 0;                    // SUBT value
  std::string preset;                        // PRESETS value
  planning::AdvancedOptions advanced;
  bool videoUntouched = false;  // the target plan's window-wide flag
  // Settings.
  bool down16 = false;
  bool down6 = false;
  bool forcedSubtitle = false;
  bool noSubtitle = false;
  Prerequisites prerequisites;
};

enum class AddJobResult {
  kAdded,      // the record is complete and Pending
  kRefused,    // a check stopped the add; the slot stays empty
  kScanFirst,  // the user chose to scan the source first: open the scanner
};

// The control that gets the focus afterwards.
enum class AddJobFocus { kNone, kMedia, kBitrate, kOut, kGo };

struct AddJobOutcome {
  AddJobResult result = AddJobResult::kRefused;
  JobRecord record{};
  AddJobFocus focus = AddJobFocus::kNone;
  // Window-wide values the add changes whether or not it succeeds: the plan's untouched flag
  // (a remux answer sets it) and the source's single-clip flag (cleared for 3D titles).
  bool videoUntouched = false;
  bool singleClipSource = false;
  // AddToQueue: false when the store refused the queue's save (nothing of the add was kept).
  bool saved = true;
};

// The pop-up that refuses an output without a usable name (empty, "." or ".."), which would
// make the output folder itself the job's output; "%s" is the output path.
inline constexpr const char* kNoOutputNameTitle = "JOB CAN NOT BE ADDED";
inline constexpr const char* kNoOutputNameText =
    "The output \"%s\" has no valid name.\n\nPlease, type a name for the output at the end of "
    "the output path.";

// The pop-up that refuses a source without an audio track (or without a chosen one).
inline constexpr const char* kNoAudioText =
    "The source has no audio track.\n\nA job needs one audio track to extract or recode: please, "
    "open a source with audio.";

// The pop-up that refuses a source or output path longer than the record's path field holds
// (cutting it would make the job read or write a different path); "%s" is the path, "%d" the
// most bytes a path may have.
inline constexpr const char* kPathTooLongText =
    "The path \"%s\" is longer than %d bytes, the most a job can hold.\n\nPlease, use a shorter "
    "path.";

AddJobOutcome BuildJob(const source::SourceInfo& source, const AddJobInput& input,
                       platform::UserQuestions& popups);

// The builder's input gathered from the main panel's values: the target section, the chosen
// source rows, SOURCE and CAPITOLS, and the settings.
AddJobInput MakeAddJobInput(const planning::TargetSection& section,
                            const planning::SourceSelection& selection,
                            const std::string& source_text, const std::string& chapters,
                            const config::Settings& settings, const Prerequisites& prerequisites,
                            int free_slot);

// Add to Queue over the model: builds the job into the lowest free slot, carries the window-wide
// changes back into the source and the target section, and after a successful add saves the
// queue and clears the source model (the caller empties the source section's controls, redraws
// the queue view and moves the focus to GO).
AddJobOutcome AddToQueue(JobQueue& queue, source::SourceInfo& source,
                         planning::TargetSection& section,
                         const planning::SourceSelection& selection, const std::string& source_text,
                         const std::string& chapters, const config::Settings& settings,
                         const Prerequisites& prerequisites, platform::UserQuestions& popups);

// Pieces of the rules, exposed for their tests.
// CAPITOLS lines joined by ";" (no ";" at the end) once the text is longer than 3 characters.
std::string ChaptersForRecord(std::string_view text);
// The --vf option and the picture size handed to the muxer.
struct PictureRules {
  std::string videoFilter;
  int width = 0;
  int height = 0;
  bool unusualSize = false;  // not 720, 1280, 1440 or 1920 wide: ask before going on
};
PictureRules PictureRulesOf(int medium, int width, int height, bool resize720, int crop);

}  // namespace korvindel::job
