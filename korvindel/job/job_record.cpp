/*
 * Labels job states and keeps a record's fixed-width texts well formed. SetTextField cuts and
 * zero-pads a text on its way in, while TerminateTextFields repairs records whose bytes were
 * copied in whole. ClearRecord's zeroes also mean JobState::Empty, so clearing a record frees its
 * slot.
 */
#include "korvindel/job/job_record.h"

#include <cstring>

namespace korvindel::job {

std::string_view JobStateLabel(JobState state) {
  switch (state) {
    case JobState::Pending:
      return "[PENDING]     ";
    case JobState::Stopped:
      return "[STOPPED]     ";
    case JobState::Eac3to:
      return "[EAC3TO]      ";
    case JobState::MvcRecode:
      return "[MVC ENCODER] ";
    case JobState::X264Pass1:
      return "[X264 PASS 1] ";
    case JobState::X264Pass2:
      return "[X264 PASS 2] ";
    case JobState::X264Crf:
      return "[X264 CRF]    ";
    case JobState::TsMuxer:
      return "[TSMUXER]     ";
    case JobState::MkvMerge:
      return "[MKVMERGE]    ";
    case JobState::Finished:
      return "[FINISHED]    ";
    case JobState::Canceled:
      return "[CANCELED]    ";
    case JobState::Failed:
      return "[FAILED]      ";
    case JobState::Empty:
      break;
  }
  return {};
}

void ClearRecord(JobRecord& record) {
  std::memset(&record, 0, sizeof record);
}

void SetTextField(char* field, size_t capacity, std::string_view text) {
  // Without this test, capacity - 1 would wrap around to a huge length.
  if (capacity == 0) return;
  size_t length = text.size();
  // With capacity 8 and a two-byte character at bytes 6 and 7, length starts at 7, text[7] is a
  // continuation byte, and the cut moves back to 6.
  if (length > capacity - 1) {
    length = capacity - 1;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the character that
    // would be split, and cut before it.
    size_t lead = length;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    length = lead;
  }
  std::memcpy(field, text.data(), length);
  // Clearing the whole tail matters because SaveAll compares records byte by byte; leftovers of a
  // longer text would make equal jobs differ.
  std::memset(field + length, 0, capacity - length);
}

void TerminateTextFields(JobRecord& record) {
  // The field is taken by reference to keep its array type; as a pointer, sizeof would give the
  // pointer's size.
  auto terminate = [](auto& field) { field[sizeof field - 1] = '\0'; };
  terminate(record.videoCodec);
  terminate(record.outputName);
  terminate(record.sourcePath);
  terminate(record.discRoot);
  terminate(record.outputPath);
  terminate(record.x264Fps);
  terminate(record.fpsText);
  terminate(record.fieldOrderOption);
  terminate(record.audioCodecId);
  terminate(record.audioLanguage);
  terminate(record.subtitleCodecId);
  terminate(record.subtitleLanguage);
  terminate(record.joinedParts);
  terminate(record.chapters);
  terminate(record.x264Preset);
  terminate(record.x264Tune);
  terminate(record.mediaLabel);
  terminate(record.audioKbpsText);
  terminate(record.videoFilter);
  terminate(record.x264Extra);
  terminate(record.playlistFile);
}

}  // namespace korvindel::job
